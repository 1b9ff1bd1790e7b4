// The console: every message line of the program, shown on standard error.
#include "io/console.h"

#include <string>

#include "host/break_key.h"
#include "host/host_platform.h"
#include "host/output.h"
#include "io/break_stop.h"
#include "io/exit_status.h"
#include "text/glyphs.h"
#include "text/sentence.h"

namespace {

// Columns of the terminal on standard error; 0 where it is no terminal.
int screenWidth = 0;

// Within a long line the break key is looked at after every this many glyphs.
constexpr int kBreakCheckGlyphs = 128;

// The lines held back, and whether they are.
constexpr size_t kMostHeld = size_t{1} << 20;
std::string held;
bool holding = false;

// Writes a line's bytes, or holds them.
void PutOrHold(const char* bytes, size_t length) {
  if (holding && held.size() + length <= kMostHeld) {
    held.append(bytes, length);
    return;
  }
  Console::showHeld();
  WriteAll(kConsoleDescriptor, bytes, length);
}

// On a screen, a line that ends in the last column has already moved the cursor to the next row,
// so its line end leaves one empty row.
bool FillsRows(size_t glyphs) {
  return screenWidth > 0 && glyphs > 0 && glyphs % static_cast<size_t>(screenWidth) == 0;
}

}  // namespace

namespace Console {

void start() { screenWidth = TerminalColumns(kConsoleDescriptor); }

void writeLine(const Text& text) {
  char out[kTextCapacity * kMaxGlyphBytes + 2];
  size_t length = 0;
  size_t firstCheck = 0;
  for (int i = 0; i < text.length; ++i) {
    length += PutGlyph(static_cast<unsigned char>(text.bytes[i]), out + length);
    if (i + 1 == kBreakCheckGlyphs) firstCheck = length;
  }
  out[length++] = '\n';
  if (FillsRows(text.length)) out[length++] = '\n';
  if (text.length > kBreakCheckGlyphs && BreakNoted()) {
    PutOrHold(out, firstCheck);
    BreakStop();
  }
  PutOrHold(out, length);
  CheckBreak();
}

void writeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * kMaxGlyphBytes + 2);
  size_t firstCheck = 0;
  char glyph[kMaxGlyphBytes];
  for (size_t i = 0; i < text.size(); ++i) {
    out.append(glyph, PutGlyph(static_cast<unsigned char>(text[i]), glyph));
    if (i + 1 == kBreakCheckGlyphs) firstCheck = out.size();
  }
  out += '\n';
  if (FillsRows(text.size())) out += '\n';
  if (text.size() > kBreakCheckGlyphs && BreakNoted()) {
    PutOrHold(out.data(), firstCheck);
    BreakStop();
  }
  PutOrHold(out.data(), out.size());
  CheckBreak();
}

void hold() { holding = true; }

void showHeld() {
  holding = false;
  if (held.empty()) return;
  WriteAll(kConsoleDescriptor, held.data(), held.size());
  held.clear();
  held.shrink_to_fit();
}

void dropHeld() {
  holding = false;
  held.clear();
  held.shrink_to_fit();
}

}  // namespace Console

int ShowProblem(std::string_view program, std::string_view problem) {
  Console::writeText(Sentence("%s: %s", {program, problem}));
  return kExitProblem;
}

void ShowNote(std::string_view program, std::string_view note) {
  Console::writeText(Sentence("%s: note: %s", {program, note}));
}
