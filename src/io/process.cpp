// Start and end of the process: safe standard descriptors, signals, and the one exit.
#include "io/process.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "io/break_key.h"
#include "io/console.h"
#include "io/host_platform.h"
#include "io/stream_files.h"

namespace {

constexpr char kOutOfMemory[] = ": out of memory";

EndHook endHook = nullptr;
bool outputWasClosed = false;
const char* memoryProgram = "zembrix";
int memoryStatus = 1;

void NoRoom() { OutOfMemory(); }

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

void EndWhenMemoryRunsOut(const char* program, int status) {
  memoryProgram = program;
  memoryStatus = status;
  std::set_new_handler(NoRoom);
}

void OutOfMemory() {
  // The line is made without asking for memory.
  Text line = Text::of(memoryProgram);
  line.append(kOutOfMemory);
  RemoveUnfinishedOutput();
  Console::writeLine(line);
  EndProcess(memoryStatus);
}

void StartHost() {
  OpenStandardDescriptors();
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
