// The start of a program of the family, and its end where memory runs out.
#include "io/program_start.h"

#include <new>

#include "host/break_key.h"
#include "host/host_platform.h"
#include "io/console.h"
#include "io/stream_files.h"
#include "text/sentence.h"

namespace {

const char* memoryProgram = "zembrix";
int memoryStatus = 1;

}  // namespace

void EndWhenMemoryRunsOut(const char* program, int status) {
  memoryProgram = program;
  memoryStatus = status;
  std::set_new_handler(OutOfMemory);
}

void OutOfMemory() {
  // The line is made without asking for memory.
  Text line = SentenceText("%s: out of memory", {memoryProgram});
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
