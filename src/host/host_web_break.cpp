// The browser's break key: there is none. No signal reaches a module, so no press is ever noted,
// and a run ends by itself or with a failure stop.
#include "host/break_key.h"
#include "host/process.h"

void InstallBreakKey() {}

void RestoreBreakKey() {}

void GiveBackConsoleNow() {}

bool BreakNoted() { return false; }

void DropTypedAhead() {}

void CleanUpOnEndingSignals() {}

void HoldOutsideSignals(bool) {}
