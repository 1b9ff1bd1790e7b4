// The break key acted on: the lines held back, "^C", and exit status 255.
#include "io/break_stop.h"

#include "host/break_key.h"
#include "host/output.h"
#include "host/process.h"
#include "io/console.h"
#include "io/exit_status.h"

namespace {

constexpr char kBreakEcho[] = "^C\n";

}  // namespace

void CheckBreak() {
  if (BreakNoted()) BreakStop();
}

void BreakStop() {
  DropTypedAhead();
  Console::showHeld();
  WriteAll(kConsoleDescriptor, kBreakEcho, sizeof kBreakEcho - 1);
  EndProcess(kExitBreak);
}
