// The break key in the browser: the page has no terminal and no interrupt key, so a run ends
// by itself or with a failure stop, and nothing is ever noted.
#include "io/break_key.h"
#include "io/failure.h"
#include "io/output.h"
#include "io/process.h"

void InstallBreakKey() {}

void RestoreBreakKey() {}

bool BreakNoted() { return false; }

void CheckBreak() {}

void breakStop() {
  static constexpr char kBreakEcho[] = "^C\n";
  WriteAll(kConsoleDescriptor, kBreakEcho, sizeof kBreakEcho - 1);
  EndProcess(kExitBreak);
}
