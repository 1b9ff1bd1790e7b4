// The browser's break key: there is none. No signal reaches a module, so no press is ever noted,
// and a run ends by itself or with a failure stop.
#include "io/break_key.h"
#include "io/exit_status.h"
#include "io/process.h"

void InstallBreakKey() {}

void RestoreBreakKey() {}

void GiveBackConsoleNow() {}

bool BreakNoted() { return false; }

void checkBreak() {}

// Never reached, since no break is ever noted; the console names it all the same.
void breakStop() { EndProcess(kExitBreak); }
