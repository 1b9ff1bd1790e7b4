// The console: every message line of the program, shown on standard error.
#pragma once

#include "text/text.h"

namespace Console {

// Reads the terminal's width once, when standard error is a terminal.
void start();

// Shows the text and a line end, each byte as its screen glyph, in one write. Never fails.
void writeLine(const Text& text);

}  // namespace Console
