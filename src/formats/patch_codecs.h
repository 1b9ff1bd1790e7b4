// What the readers and writers of the patch formats share, and each format's reader, writer and
// description, which the table of formats (patch_formats.cpp) names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/patch_cursor.h"
#include "formats/patch_formats.h"
#include "formats/target_sink.h"

// One reading of a patch: its bytes under a cursor (past the format's magic), the file, where
// the bytes it makes go, what it found and what it told.
struct Reading {
  PatchCursor cursor;
  const PatchSource& file;
  const PatchNames& names;
  TargetSink& sink;
  // A script keeps the file's size; a new file (--apply) may have any.
  bool sameSize = true;
  // Only whether the patch fits: UPS and BPS end after the checks of their source.
  bool probe = false;
  PatchFacts& facts;
  // Made of bytes other than those the patch was made for: its checks of them (a source's
  // CRC-32, the CRC-32 or Adler-32 of what it makes) let go, its sizes still checked.
  bool regardless = false;

  uint64_t size() const { return file.size(); }
  unsigned char fileByte(uint64_t at) const { return sink.fileByte(at); }
  // Each of these keeps what was found in facts.finding and returns false, for the reader to
  // return. The patch is damaged: how, at which byte of it (with two checksums the damage
  // compares, where it does).
  bool damaged(Damage damage, uint64_t at, uint32_t first = 0, uint32_t second = 0);
  // A variable-length number of UPS and BPS, or of VCDIFF, at the cursor, or the damage it shows.
  bool number(uint64_t& n);
  bool vcdiffInteger(uint64_t& n);
  // The patch would change the file's size, to `made` bytes.
  bool sizeChange(uint64_t made);
  // The patch is for another file: the one it expects, and the file's CRC-32.
  bool forAnotherFile(const FileSum& expected, uint32_t fileCrc);
  // VCDIFF: the window at byte `at` made bytes whose Adler-32 is `made`, not `stored`; or copies
  // [from, to) past the file's end.
  bool windowChecksum(uint64_t at, uint32_t made, uint32_t stored);
  bool copyPastEnd(uint64_t at, uint64_t from, uint64_t to);
  // VCDIFF: a code table of the patch's own.
  bool codeTable();
  // The target's size differs from the file's: a problem for a script, none for a new file.
  bool sizeDiffers(uint64_t made) { return sameSize && made != size() ? sizeChange(made) : true; }
  // The new file could not be written.
  bool writingFailed();
  // Writes the result from where the sink stands up to `to`: the file's bytes, and zeros past
  // its end (as UPS and IPS grow a file).
  void keepTo(uint64_t to);
};

// A run of bytes, [start, end), that a writer writes together.
struct ChangeRun {
  uint64_t start;
  uint64_t end;
};

void PutBigEndian(std::string& out, uint32_t value, int count);
void PutLittleEndian32(std::string& out, uint32_t value);

bool ReadIps(Reading& reading);
std::string MakeIps(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeIps(const PatchFacts& facts, std::string_view file);

bool ReadUps(Reading& reading);
std::string MakeUps(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeUps(const PatchFacts& facts, std::string_view file);

bool ReadBps(Reading& reading);
std::string MakeBps(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeBps(const PatchFacts& facts, std::string_view file);

bool ReadVcdiff(Reading& reading);
bool VcdiffMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string MakeVcdiff(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeVcdiff(const PatchFacts& facts, std::string_view file);

bool ReadBdf(Reading& reading);
std::string DescribeBdf(const PatchFacts& facts, std::string_view file);
