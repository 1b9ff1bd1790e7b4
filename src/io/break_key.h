// The break key: the terminal's interrupt key, noted when pressed and acted on after output.
#pragma once

// Takes over the interrupt key, and keeps a terminal console from echoing its press.
void InstallBreakKey();
// Gives both back; every end of the program comes through here.
void RestoreBreakKey();

// Gives the terminal back the settings the run found, where it changed them; safe in a signal
// handler, for an end that cannot come through RestoreBreakKey.
void GiveBackConsoleNow();

// True once the break key has been pressed.
bool BreakNoted();

// Ends the program with "^C" and exit status 255 if the break key has been pressed.
void checkBreak();

// Shows "^C" and ends the program with exit status 255.
[[noreturn]] void breakStop();
