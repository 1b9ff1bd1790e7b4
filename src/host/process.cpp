// The process's own start and end: safe standard descriptors, and the one exit.
#include "host/process.h"

#include <fcntl.h>

#include <cstdlib>

#include "host/break_key.h"
#include "host/host_platform.h"

namespace {

EndHook endHook = nullptr;
SuddenEndCleanup suddenEndCleanup = nullptr;
bool outputWasClosed = false;

}  // namespace

// A closed standard descriptor would be handed to the script or a target by the next open,
// and the failure report would then be written into that file.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (DescriptorOpen(fd)) continue;
    if (fd == 1) outputWasClosed = true;
    int opened = OpenPath("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) CloseFile(opened);
  }
}

bool StandardOutputWasClosed() { return outputWasClosed; }

void SetEndHook(EndHook hook) { endHook = hook; }

void EndProcess(int status) {
  RestoreBreakKey();
  if (endHook != nullptr) endHook(status);
  std::exit(status);
}

void SetSuddenEndCleanup(SuddenEndCleanup hook) { suddenEndCleanup = hook; }

void CleanUpForSuddenEnd() {
  if (suddenEndCleanup != nullptr) suddenEndCleanup();
}
