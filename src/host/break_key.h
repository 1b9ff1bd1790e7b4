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

// Drops the keystrokes typed ahead on a terminal's standard input: they belong to the run that
// is being broken off, not to the shell.
void DropTypedAhead();
