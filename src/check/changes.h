// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#pragma once

#include "patch/run_changes.h"

// Lists on standard output, one line per byte whose value would differ after the run: the
// file as the script named it, the offset, the old and the new value in hexadecimal, separated
// by tabs (the name's bytes as the console shows them). False if the list could not be written.
bool ListChanges(RunChanges& changes);
