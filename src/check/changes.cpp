// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#include "check/changes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/output.h"
#include "text/glyphs.h"
#include "text/text_helpers.h"

namespace {

// Each file's name as the console shows it, made once.
std::vector<std::string> ShownNames(const RunChanges& changes) {
  std::vector<std::string> shown;
  for (const RunChanges::File& file : changes.files) {
    std::string glyphs;
    char glyph[kMaxGlyphBytes];
    for (int k = 0; k < file.name.length; ++k)
      glyphs.append(glyph, PutGlyph(static_cast<unsigned char>(file.name.bytes[k]), glyph));
    shown.push_back(std::move(glyphs));
  }
  return shown;
}

}  // namespace

bool ListChanges(RunChanges& changes) {
  // A byte patched again keeps the value it had before the run.
  SortWrites(changes);
  std::vector<std::string> shown = ShownNames(changes);
  // NAME, then a tab, the offset, a tab, the old byte, a tab, the new byte and the line's end,
  // put in room made for all the lines at once.
  constexpr char kTail[] = "\t00000000\t00\t00\n";
  constexpr size_t kTailSize = sizeof kTail - 1;
  size_t total = 0;
  EachChange(changes, [&](uint32_t file, uint32_t, uint8_t, uint8_t) { total += shown[file].size() + kTailSize; });
  std::unique_ptr<char[]> out(new char[total]);
  char* at = out.get();
  EachChange(changes, [&](uint32_t file, uint32_t offset, uint8_t before, uint8_t now) {
    const std::string& name = shown[file];
    at = std::copy(name.begin(), name.end(), at);
    std::copy_n(kTail, kTailSize, at);
    PutHex(at + 1, offset, 8);
    PutHex(at + 10, before, 2);
    PutHex(at + 13, now, 2);
    at += kTailSize;
  });
  return WriteAll(kReportDescriptor, out.get(), total) == 0;
}
