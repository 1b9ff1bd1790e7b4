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
  // The patch is for a file of another size: `expected` bytes.
  bool forAnotherSize(uint64_t expected);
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
// The runs of NEW's bytes that differ from OLD's (past OLD's end, those that are not zero, which
// the file grown takes), a gap of fewer than `joined` bytes taken into the run: a record's head
// costs more than the bytes it would skip.
std::vector<ChangeRun> DifferingRuns(const PatchSource& old, const NewFile& now, uint64_t joined);

// One write of a format of records (IPS and its kin, PMSR, DPS): `length` bytes at `offset`, of
// `data`, of one `value` (a run: data null), or of the file's own bytes from `from` (copies).
struct PatchRecord {
  uint64_t offset = 0;
  uint64_t length = 0;
  const uint8_t* data = nullptr;
  uint8_t value = 0;
  bool copies = false;
  uint64_t from = 0;

  uint64_t end() const { return offset + length; }
};
// Writes the result up to `end`: the file's bytes (zeros past its end) and the records' where
// they write, the latest winning where they overlap, nothing past `end`. Counts the bytes of the
// file written and those that held their value already (facts.unchecked). False where writing
// failed.
bool WriteRecords(Reading& reading, const std::vector<PatchRecord>& records, uint64_t end);
// Where the records of an IPS body end, just after its end marker; false where they do not.
bool IpsRecordsEnd(std::span<const uint8_t> patch, size_t& end);
// IPS's records and end marker without the size after it (EBP): a NEW shorter than OLD cannot be
// held, and one grown by zeros has its last byte written.
std::string MakeIpsRecords(const PatchSource& old, const NewFile& now, bool sizeAfterEnd, std::string& patch);
// Whether the file holds every record's bytes (copies aside) and has `end` bytes: the file the
// records make, as far as they tell.
bool RecordsHeld(const std::vector<PatchRecord>& records, const PatchSource& file, uint64_t end);
// The lines of a script's head for a patch that checks nothing of the file (`kind`: "an IPS").
std::string DescribeUnchecked(const PatchFacts& facts, std::string_view file, std::string_view kind);
// The line that says how many of the bytes written held their value already; empty where none
// of the file's was written.
std::string DescribeHeld(const PatchFacts& facts);

void PutBigEndian(std::string& out, uint32_t value, int count);
void PutLittleEndian32(std::string& out, uint32_t value);

bool ReadIps(Reading& reading);
std::string MakeIps(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeIps(const PatchFacts& facts, std::string_view file);

bool ReadIps32(Reading& reading);
std::string DescribeIps32(const PatchFacts& facts, std::string_view file);

bool ClaimsEbp(std::span<const uint8_t> patch);
bool ReadEbp(Reading& reading);
std::string MakeEbp(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeEbp(const PatchFacts& facts, std::string_view file);

bool ReadPmsr(Reading& reading);
bool PmsrMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string DescribePmsr(const PatchFacts& facts, std::string_view file);

bool ReadDps(Reading& reading);
bool DpsMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string DescribeDps(const PatchFacts& facts, std::string_view file);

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

bool ReadPpf(Reading& reading);
std::string MakePpf(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribePpf(const PatchFacts& facts, std::string_view file);

bool ClaimsApsN64(std::span<const uint8_t> patch);
bool ReadApsN64(Reading& reading);
bool ApsN64Makes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string MakeApsN64(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeApsN64(const PatchFacts& facts, std::string_view file);

bool ClaimsApsGba(std::span<const uint8_t> patch);
bool ReadApsGba(Reading& reading);
bool ApsGbaMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string MakeApsGba(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeApsGba(const PatchFacts& facts, std::string_view file);

bool ReadRup(Reading& reading);
bool RupMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
std::string MakeRup(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
std::string DescribeRup(const PatchFacts& facts, std::string_view file);

bool ReadBdf(Reading& reading);
std::string DescribeBdf(const PatchFacts& facts, std::string_view file);
