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

// One reading of a patch: its bytes under a cursor, the file, where the bytes it makes go, and
// the first problem.
struct Reading {
  PatchCursor cursor;
  const PatchSource& file;
  const PatchNames& names;
  TargetSink& sink;
  // A script keeps the file's size; a new file (--apply) may have any.
  bool sameSize = true;
  // Only whether the patch fits: UPS and BPS end after the checks of their source.
  bool probe = false;
  std::string problem;
  PatchFacts& facts;

  uint64_t size() const { return file.size(); }
  unsigned char fileByte(uint64_t at) const { return sink.fileByte(at); }
  // The patch is damaged: what, at which byte of it. False, for the reader to return.
  bool damaged(std::string_view what, uint64_t at);
  // A variable-length number at the cursor, or the damage it shows.
  bool number(uint64_t& n);
  // The patch would change the file's size: false, with the line that says so.
  bool sizeChange(uint64_t made);
  // The patch is for another file: false, with both sizes and CRC-32s.
  bool forAnotherFile(uint64_t size, uint32_t crc, uint32_t fileCrc);
  // The patch does not fit the file, as `why` says.
  bool doesNotFit(const std::string& why);
  // The target's size differs from the file's: a problem for a script, none for a new file.
  bool sizeDiffers(uint64_t made) { return sameSize && made != size() ? sizeChange(made) : true; }
  // The new file could not be written.
  bool writingFailed();
};

// The runs of changed bytes, [start, end) each, as the writers group them: consecutive changes in
// one run; with `bridge`, a gap of fewer unchanged bytes is taken into the run as well.
struct ChangeRun {
  uint64_t start;
  uint64_t end;
};
std::vector<ChangeRun> RunsOf(const std::vector<ByteChange>& changes, uint64_t bridge);

// The bytes a written patch makes: the file's, but where a change says otherwise.
struct ChangedBytes {
  const PatchSource& file;
  const std::vector<ByteChange>& changes;

  const ByteChange* change(uint64_t at) const;
  unsigned char operator[](uint64_t at) const;
  unsigned char before(uint64_t at) const;
  void append(std::string& out, uint64_t start, uint64_t end) const;
};

void PutBigEndian(std::string& out, uint32_t value, int count);
void PutLittleEndian32(std::string& out, uint32_t value);
// The three CRC-32s that end a UPS or BPS patch: the file's, the result's, and the patch's own.
void PutChecksums(std::string& out, const PatchSource& file, const std::vector<ByteChange>& changes);

// A UPS or BPS patch: long enough for its magic, `numbers` numbers of a byte at least and the
// three CRC-32s, and its own CRC-32 (over every byte before it) right, which is checked before
// anything else. Then the cursor is past the magic and ends where the CRC-32s begin, and
// `checksums` stands at them.
bool CheckSeal(Reading& reading, size_t magic, size_t numbers, PatchCursor& checksums, PatchFacts& facts);
// After the patch is applied: the result's CRC-32 is the one the patch promises (stored at byte
// `at`), or the patch is damaged there; and the new file was written.
bool MadeWhatItPromises(Reading& reading, uint32_t fileCrc, uint32_t promised, size_t at);
// Whether the file is the target a UPS or BPS patch names: its size and CRC-32.
bool MakesItsTarget(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);

bool ReadIps(Reading& reading, PatchFacts& facts);
std::string WriteIps(const PatchSource& file, const std::vector<ByteChange>& changes);
std::string DescribeIps(const PatchFacts& facts, std::string_view file);

bool ReadUps(Reading& reading, PatchFacts& facts);
std::string WriteUps(const PatchSource& file, const std::vector<ByteChange>& changes);
std::string DescribeUps(const PatchFacts& facts, std::string_view file);

bool ReadBps(Reading& reading, PatchFacts& facts);
std::string WriteBps(const PatchSource& file, const std::vector<ByteChange>& changes);
std::string DescribeBps(const PatchFacts& facts, std::string_view file);

bool ReadVcdiff(Reading& reading, PatchFacts& facts);
bool VcdiffMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string WriteVcdiff(const PatchSource& file, const std::vector<ByteChange>& changes);
std::string DescribeVcdiff(const PatchFacts& facts, std::string_view file);
