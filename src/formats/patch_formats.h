// The binary patch formats zembrix-convert reads and writes, as one table: each format's name,
// magic, reader, writer and limits. Adding a format is a row here and its reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/stream_files.h"

enum class PatchFormat { ips, ups, bps, vcdiff };

// One byte that differs after a patch or a run: where, the file's byte there, and the new one.
struct ByteChange {
  uint32_t offset;
  unsigned char before;
  unsigned char now;
};

// The file a patch is read against, or written for: its bytes, and what the host does with the
// pages a pass over them has left behind (natively a mapping's are given back, so that memory
// follows the changes and not the file). Without a host, nothing.
struct PatchSource {
  std::span<const uint8_t> bytes;
  // The file's bytes may stand in another order: the source's byte at `o` is bytes[o ^ order]
  // (an N64 ROM held with each pair of bytes swapped: 1; with each word reversed: 3).
  uint32_t order = 0;
  // The file's name on disk, for a format whose patches name their files (VCDIFF).
  std::string_view name;
  // Where the bytes begin in the file (after a header).
  uint64_t start = 0;
  void* host = nullptr;
  // The bytes of [offset, offset + length) are not needed for now.
  void (*passed)(void* host, uint64_t offset, uint64_t length) = nullptr;
  // The bytes are read from start to end from now on, or here and there.
  void (*inOrder)(void* host, bool inOrder) = nullptr;
  // The CRC-32 of [offset, offset + length) of the file, read by the host as it reads it best:
  // false where it does not (then the bytes are read here).
  bool (*crcOf)(void* host, uint64_t offset, uint64_t length, uint32_t& crc) = nullptr;
  // The file's bytes [offset, offset + length) into `to`, read by the host rather than through
  // the mapping (a few bytes here and there cost a read each, not a fault that maps a piece of
  // the file): false where the host does not (then they are read here).
  bool (*readAt)(void* host, uint64_t offset, uint8_t* to, size_t length) = nullptr;

  uint64_t size() const { return bytes.size(); }
  uint8_t at(uint64_t offset) const { return bytes[static_cast<size_t>(offset ^ order)]; }
  // The bytes of [offset, offset + length) are not needed for now.
  void pass(uint64_t offset, uint64_t length) const {
    if (passed != nullptr) passed(host, start + offset, length);
  }
  // The source's bytes [offset, offset + length) by the host's reads; false where it has none.
  bool read(uint64_t offset, uint8_t* to, size_t length) const {
    return order == 0 && readAt != nullptr && readAt(host, start + offset, to, length);
  }
};

// What the patch said that the script's head tells.
struct PatchFacts {
  PatchFormat format = PatchFormat::ips;
  // A UPS patch applied backwards (--reverse) to the file it makes.
  bool backwards = false;
  // The bytes of BPS metadata, which the script does not carry.
  uint64_t metadata = 0;
  // The size and CRC-32 the file had to have (UPS, BPS).
  uint64_t expectedSize = 0;
  uint32_t expectedCrc = 0;
  // IPS: the bytes of the file that the records write (each once, however often records write
  // it), and how many of them held that value already.
  uint64_t written = 0;
  uint64_t held = 0;
  // The patch checked nothing of the file (IPS, a VCDIFF without checksums): its script's old
  // bytes are the file's own. IPS counts the bytes its records write (`written`, `held`).
  bool unchecked = false;
  bool writesCounted = false;
  // VCDIFF: the application header (xdelta3's "target/compressor/source/compressor").
  std::string names;
  // What a patch with checksums (UPS, BPS) names, as far as it was read: its own CRC-32 as its
  // last four bytes hold it, and the sizes and CRC-32s of its source and its target; and the
  // file's CRC-32, where it was read.
  bool sealed = false;
  uint32_t ownCrc = 0;
  bool named = false;
  uint64_t sourceSize = 0;
  uint32_t sourceCrc = 0;
  uint64_t targetSize = 0;
  uint32_t targetCrc = 0;
  bool fileCrcRead = false;
  uint32_t fileCrc = 0;
  // The size of what the patch made.
  uint64_t madeSize = 0;
  // The patch does not fit the file (for another file, by its checksums or its windows); VCDIFF:
  // how far into its source its windows reach.
  bool misfit = false;
  uint64_t sourceReach = 0;
  // The patch is damaged; it would change the file's size, to `resizedTo` bytes.
  bool damaged = false;
  bool resizes = false;
  uint64_t resizedTo = 0;
};

// The names the messages give, and whether the user asked for the patch to be applied
// backwards, turning the file it makes back into the one it was made from (--reverse).
struct PatchNames {
  std::string patch;
  std::string file;
  bool reverse = false;
};

struct Reading;

struct PatchFormatRow {
  PatchFormat format;
  // As the messages name it; --to takes it in any case.
  const char* name;
  // The first bytes of every patch of the format, and as the messages show them.
  std::string_view magic;
  const char* shownMagic;
  // Every check the format has, and the bytes the patch changes in the file (Reading).
  bool (*read)(Reading& reading, PatchFacts& facts);
  // The patch of `changes` (ascending, each a real change, none past lastOffset) to `file`.
  std::string (*write)(const PatchSource& file, const std::vector<ByteChange>& changes);
  // The last offset the format can change.
  uint64_t lastOffset;
  // The lines of a script's head that say what the patch showed of the file named `file`.
  std::string (*describe)(const PatchFacts& facts, std::string_view file);
  // Whether the file is the one the patch makes; null where the format cannot tell (IPS).
  bool (*makes)(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
  // Whether the patch also turns the file it makes back into the one it was made from.
  bool reversible;
};

// The file as a patch may see it where it does not fit the file itself: without a copier header
// that a copier or an emulator put before the bytes a patch was made for, or, an N64 ROM, in
// another byte order.
struct SourceView {
  PatchSource source;
  // The bytes of the file before the view's, and what kind of header they are ("SNES", "iNES",
  // "fwNES", "Atari Lynx"); the byte order ("v64", "n64") and how it is told.
  uint64_t header = 0;
  const char* headerKind = nullptr;
  const char* order = nullptr;
  const char* orderTold = nullptr;
};
std::vector<SourceView> OtherViews(const PatchSource& file);
// The header `file` seems to begin with (by its size or its first bytes), as a view; none where
// it has none.
bool HeaderView(const PatchSource& file, SourceView& view);
// Whether the patch fits `source`: its checks of the source, for a VCDIFF every window made.
bool Fits(std::span<const uint8_t> patch, const PatchSource& source, const PatchNames& names);
// Whether `file` is the file the patch makes (BPS: its target's size and CRC-32; VCDIFF: every
// window's Adler-32), given the facts of a reading that found it is not its source.
bool MakesFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);

// The row of a format, of the one whose name is `name` (any case), or of the one whose magic the
// patch begins with; null where there is none.
const PatchFormatRow& FormatRow(PatchFormat format);
const PatchFormatRow* FormatNamed(std::string_view name);
const PatchFormatRow* FormatOfPatch(std::span<const uint8_t> patch);
// The longest magic: a patch's first bytes up to this many tell its format.
inline constexpr size_t kMagicMost = 8;
// The formats' names joined by `between`, and by `last` before the last: ", " and " or " give
// "IPS, UPS or BPS"; lower case where asked.
std::string FormatList(std::string_view between, std::string_view last, bool lowerCase = false);
// The names of the formats whose patches also work backwards, joined as FormatList joins them.
std::string ReversibleList(std::string_view between, std::string_view last);
// The same with each format's magic: "PATCH, UPS1 nor BPS1".
std::string MagicList(std::string_view between, std::string_view last);

// Tells the format by the patch's first bytes, checks the patch and the file as the format
// can, and gives the bytes it changes, by offset. Returns empty, or the one line that says why
// the patch cannot be a script (without the program's name in front): no patch, damaged (what
// and at which byte), for another file (both sizes and CRC-32s), or a change of the file's size
// (both sizes).
std::string ApplyPatch(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                       PatchFacts& facts, std::vector<ByteChange>& changes);

// Writes the file the patch makes of `file` to `out`, which the caller opens and completes: every
// check of ApplyPatch first but the size's, then the result's size and checksums as it is written.
// Returns empty, or the one line that says why the file is not the one the patch makes.
// `before` bytes stand in `out` before the target (a header kept).
std::string MakeFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                     PatchFacts& facts, OutputStream& out, uint64_t before = 0);

// The patch in `format` that turns `file` into the same bytes with `changes` made.
std::string WritePatch(PatchFormat format, const PatchSource& file, const std::vector<ByteChange>& changes);

// The CRC-32 of the whole file, read once from start to end, the pages given back as it goes.
uint32_t SourceCrc(const PatchSource& file);
// The CRC-32 of the file once `changes` are made, from the file's own.
uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes);
// A CRC-32 as the converter's messages show it: eight upper-case hexadecimal digits.
std::string CrcText(uint32_t crc);
