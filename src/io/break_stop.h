// The break key acted on: after each console line, and once more as the program ends.
#pragma once

// Ends the program with "^C" and exit status 255 if the break key has been pressed.
void CheckBreak();

// Shows "^C" (after any lines the console holds back) and ends the program with exit status 255.
[[noreturn]] void BreakStop();
