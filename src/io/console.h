// The console: every message line of the program, shown on standard error.
#pragma once

#include <string_view>

#include "text/text.h"

namespace Console {

// Reads the terminal's width once, when standard error is a terminal.
void start();

// Shows the text and a line end, each byte as its screen glyph, in one write. A failed write
// is ignored: the console reports nothing. If the break key has been pressed, the program
// ends here instead of returning (after the line, or after its first 128 glyphs if longer).
void writeLine(const Text& text);

// The same for a line of any length: the messages that name files, arguments and a patch's
// bytes at whatever length they have (zembrix-diff, zembrix-convert).
void writeText(std::string_view text);

// From now on the lines are held instead of shown, for a run whose console may say nothing worth
// showing (zembrix-convert's run of a script). showHeld shows them and ends the holding, as the
// break and the failure stop do before their own output; dropHeld drops them. Past 1 MiB of
// lines, those held are shown and the rest go out as they come.
void hold();
void showHeld();
void dropHeld();

}  // namespace Console

// A problem, on the console as "PROGRAM: problem", which ends the program's work: the status to
// end with (kExitProblem).
int ShowProblem(std::string_view program, std::string_view problem);
// A note, "PROGRAM: note: note".
void ShowNote(std::string_view program, std::string_view note);
