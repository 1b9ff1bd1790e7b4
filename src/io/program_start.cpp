// The start of a program of the family, and its end where memory runs out.
#include "io/program_start.h"

#include <new>

#include "host/break_key.h"
#include "host/host_platform.h"
#include "io/console.h"
#include "io/stream_files.h"

namespace {

constexpr char kOutOfMemory[] = ": out of memory";

const char* memoryProgram = "zembrix";
int memoryStatus = 1;

void NoRoom() { OutOfMemory(); }

}  // namespace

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

void StartProgram() {
  OpenStandardDescriptors();
  EnterStartingDirectory();
  IgnoreWriteSignals();
  InstallBreakKey();
  Console::start();
}
