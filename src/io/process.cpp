// Start and end of the process: safe standard descriptors, signals, and the one exit.
#include "io/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "io/break_key.h"
#include "io/console.h"
#include "io/host_platform.h"

namespace {

EndHook endHook = nullptr;

// A closed standard descriptor would be handed to the script or a target by the next open,
// and the failure report would then be written into that file.
void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open("/dev/null", O_RDWR);
    if (opened != fd && opened >= 0) close(opened);
  }
}

}  // namespace

void StartHost() {
  OpenMissingStandardDescriptors();
  EnterStartingDirectory();
  IgnoreWriteSignals();
  InstallBreakKey();
  Console::start();
}

void SetEndHook(EndHook hook) { endHook = hook; }

void EndProcess(int status) {
  RestoreBreakKey();
  if (endHook != nullptr) endHook(status);
  std::exit(status);
}
