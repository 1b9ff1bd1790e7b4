// The pairs of files the tests of the patch maker make patches of, and the settings they make
// them with: OLD and NEW of the kinds a patch is made for (edits, blocks rewritten, moved and
// inserted, bytes appended, files cut short, long runs, NEW repeating itself) and the edges
// (empty files, identical files, one byte). Their bytes come from a real program and from text,
// so that NEW shares stretches with OLD as real files do.
#pragma once

#include <string>
#include <vector>

struct MakerPair {
  std::string what;
  std::string old;
  std::string now;
  // The most a patch that copies what NEW shares with OLD and with itself (BPS, VCDIFF) may take:
  // what NEW has that is new, with room to spare, so that a maker that stops finding copies
  // shows.
  size_t most;
};

std::vector<MakerPair> MakerPairs();

// Machine code: `size` bytes of this test's own program, from `from` on (repeated where the
// program is shorter).
std::string CodeBytes(size_t size, size_t from);
// Text: words of a small vocabulary in lines, chosen by `seed`.
std::string TextBytes(size_t size, unsigned seed);

// One way to make a patch, as zembrix-diff's options give it: the format's name as --to takes
// it, the level (0 the default, as no option gives it) and, for VCDIFF, the secondary coder as
// -S takes it (empty for the other formats).
struct MakerSetting {
  std::string format;
  int level;
  std::string coder;

  // The options after --to FORMAT: "-1" and "-S", "djw", or none.
  std::vector<std::string> options() const;
  // As a failure names it: "vcdiff -9 -S djw".
  std::string shown() const;
};

// Every format (VCDIFF with each coder) at -1, the default and -9.
std::vector<MakerSetting> MakerSettings();
