// The binary patch formats, as one table: each format's name, magic, reader, writer and limits,
// with named fields. Adding a format is a row here and a file of its reader and writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/finding.h"
#include "formats/maker.h"
#include "formats/patch_source.h"
#include "io/stream_files.h"

enum class PatchFormat { ips, ups, bps, vcdiff, ppf, ebp, rup, apsN64, apsGba, pmsr, dps, ips32, bdf };

// A size and a CRC-32, as a patch names a file.
struct FileSum {
  uint64_t size = 0;
  uint32_t crc = 0;
};

// What a reading of a patch found: what stopped it, and what the patch told of itself and of
// the file, as far as it was read. Each kind of format has its own part.
struct PatchFacts {
  PatchFormat format = PatchFormat::ips;
  Finding finding;
  // Applied backwards (--reverse) to the file it makes: UPS, APS-GBA.
  bool backwards = false;
  // The size of what the patch makes, as it tells it, and the size of what it made.
  uint64_t targetSize = 0;
  uint64_t madeSize = 0;
  // FILE's CRC-32, where it was read.
  bool fileCrcRead = false;
  uint32_t fileCrc = 0;
  // UPS and BPS: the patch's own CRC-32 as its last four bytes hold it, the source and target it
  // names (where it was read so far), and BPS's bytes of metadata, which the script does not carry.
  struct Sealed {
    bool read = false;
    uint32_t ownCrc = 0;
    bool named = false;
    FileSum source;
    FileSum target;
    uint64_t metadata = 0;
  } sealed;
  // IPS, and a VCDIFF without checksums: the patch checks nothing of the file, its script's old
  // bytes are the file's own. It counts the bytes of the file it writes (each once, however often
  // it writes it), and how many of them held that value already.
  struct Unchecked {
    bool is = false;
    // DPS: the file's size is checked, nothing else.
    bool sizeChecked = false;
    uint64_t written = 0;
    uint64_t held = 0;
  } unchecked;
  // VCDIFF: the application header (xdelta3's "target/compressor/source/compressor"), and how far
  // into its source its windows reach.
  struct Vcdiff {
    std::string names;
    uint64_t sourceReach = 0;
  } vcdiff;
  // PPF: its version (1, 2 or 3), its description (the header's 50 bytes, cut at a NUL and trailing
  // spaces), its FILE_ID.DIZ text where it has one, the size of the file it names (version 2), the
  // 1024 bytes of the file it checks and where they stand, and whether it carries undo data.
  struct Ppf {
    int version = 0;
    std::string description;
    bool dizRead = false;
    std::string diz;
    bool sizeNamed = false;
    uint64_t sourceSize = 0;
    bool block = false;
    uint64_t blockAt = 0;
    bool undo = false;
    uint64_t records = 0;
  } ppf;
  // EBP: the title, author and description its JSON object gives, each a text where it is a
  // string, else the JSON value as written (without its spaces).
  struct Ebp {
    struct Value {
      bool given = false;
      bool text = false;
      std::string value;
    };
    Value title;
    Value author;
    Value description;
  } ebp;
  // APS-N64: its type (0 simple, 1 N64: the ROM's header is checked), the byte order of the ROM it
  // was made on (0 v64, 1 z64), and the cart ID and country and header CRCs it names, the first
  // byte the most significant. APS-GBA: the sizes of the file it is made for and of the one it
  // makes, and how many blocks of 64 KiB it changes.
  struct Aps {
    uint8_t type = 0;
    uint8_t image = 0;
    uint32_t cart = 0;
    uint64_t crcs = 0;
    uint64_t sourceSize = 0;
    uint64_t resultSize = 0;
    uint64_t blocks = 0;
  } aps;
  // RUP: how many files it names, and of the one it was read for (`chosen`, counted from 0,
  // where one was) its name; whether the file, not the one it was read for, is a file the patch
  // makes (patched already) or, read backwards, one it is for.
  struct Rup {
    uint64_t files = 0;
    bool chosen = false;
    uint64_t chosenIndex = 0;
    std::string name;
    std::string otherNames;
    bool fileIsTarget = false;
    bool fileIsSource = false;
    // The file it was read for, as the patch names it: its size and MD5 (its target's where
    // read backwards).
    uint64_t size = 0;
    unsigned char md5[16] = {};
  } rup;
  // BDF: read as one; it writes every byte it makes, so that no byte of the file tells whether it
  // was patched already.
  struct Bdf {
    bool is = false;
  } bdf;

  // The file the patch is for, as it names it: its target where applied backwards.
  const FileSum& expected() const { return backwards ? sealed.target : sealed.source; }
};

struct Reading;

struct PatchFormatRow {
  PatchFormat format;
  // As the messages name it; --to takes it in any case.
  const char* name;
  // The first bytes of every patch of the format, and as the messages show them.
  std::string_view magic;
  const char* shownMagic;
  // Where the magic alone does not tell the format (it begins another format's magic, or the
  // format is another's with more after it): whether a patch with the magic is of this format.
  // Such formats are asked first. Null where the magic tells.
  bool (*claims)(std::span<const uint8_t> patch);
  // Every check the format has, and the bytes the patch changes in the file (Reading).
  bool (*read)(Reading& reading);
  // Makes the patch that turns `old` into `now` (the maker's steps as the format writes them):
  // empty, or the problem where the format cannot hold it. Null for a format only read (--to
  // neither offers nor takes it).
  std::string (*make)(const PatchSource& old, const NewFile& now, const MakeSettings& settings, std::string& patch);
  // The last offset the format can change.
  uint64_t lastOffset;
  // The lines of a script's head that say what the patch showed of the file named `file`.
  std::string (*describe)(const PatchFacts& facts, std::string_view file);
  // Whether the file is the one the patch makes; null where the format cannot tell (IPS).
  bool (*makes)(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
  // Whether the patch also turns the file it makes back into the one it was made from.
  bool reversible;
  // Whether the patch can be made of bytes other than those it was made for, its checks of them
  // let go (MakeFileRegardless): what it adds stands as it holds it, and its copies read the
  // bytes it is given. UPS cannot: its hunks are XORed with the bytes it was made for, and on
  // others would give bytes that neither file holds.
  bool takesOtherBytes;
  // A format without a magic, told by the patch file's name ending so (any case): asked last,
  // and only where the name is known. Null for the others.
  const char* extension = nullptr;
};

// Whether the patch read also turns the file it makes back (--reverse): its format's rows say
// so, and a PPF patch does only where it carries undo data.
bool TurnsBack(const PatchFacts& facts);

// The row of a format, of the one whose name is `name` (any case), or of the one whose magic the
// patch begins with (or, without one, whose extension the patch's file name `name` has); null
// where there is none.
const PatchFormatRow& FormatRow(PatchFormat format);
// FormatNamed knows only the formats that patches are written in (--to).
const PatchFormatRow* FormatNamed(std::string_view name);
const PatchFormatRow* FormatOfPatch(std::span<const uint8_t> patch, std::string_view name = {});
// The longest magic: a patch's first bytes up to this many tell its format.
inline constexpr size_t kMagicMost = 8;
// The formats' names joined by `between`, and by `last` before the last: ", " and " or " give
// "IPS, UPS or BPS"; lower case where asked; only those that are written (--to) where asked.
std::string FormatList(std::string_view between, std::string_view last, bool lowerCase = false, bool made = false);
// The names of the formats told by their magic, as FormatList joins them; and what tells the
// others ("; a DPS patch is known by its name, which ends in .dps").
std::string MagicFormatList(std::string_view between, std::string_view last);
std::string ExtensionsSaid();
// The names of the formats that are read but not written, as FormatList joins them.
std::string ReadOnlyList(std::string_view between, std::string_view last);
// The names of the formats whose patches also work backwards, and of every format but `except`,
// joined as FormatList joins them.
std::string ReversibleList(std::string_view between, std::string_view last);
std::string OtherFormatsList(PatchFormat except, std::string_view between, std::string_view last);
std::string OtherFormatsList(std::initializer_list<PatchFormat> except, std::string_view between,
                             std::string_view last);
// The same with each format's magic: "PATCH, UPS1 nor BPS1".
std::string MagicList(std::string_view between, std::string_view last);
// `text` with the table's formats in place of @FORMATS@ ("ips|ups|bps|vcdiff": those written),
// @NAMES@ ("IPS, UPS, BPS or VCDIFF": all), @REVERSIBLE@ (those that also work backwards) and
// @READONLY@ (those only read), as the help has them.
std::string WithFormatNames(std::string text);
// The refusal of a --to whose value is no format's name, naming the formats there are.
std::string_view UnknownFormatRefusal();

// Tells the format by the patch's first bytes, checks the patch and the file as the format
// can, and gives the bytes it changes, by offset. Returns empty, or the one line that says why
// the patch cannot be a script (TellFinding of facts.finding): no patch, damaged (what and at which
// byte), for another file (both sizes and CRC-32s), or a change of the file's size (both sizes).
std::string ApplyPatch(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                       PatchFacts& facts, std::vector<ByteChange>& changes);

// Writes the file the patch makes of `file` to `out`, which the caller opens and completes: every
// check of ApplyPatch first but the size's, then the result's size and checksums as it is written.
// Returns empty, or the one line that says why the file is not the one the patch makes.
// `before` bytes stand in `out` before the target (a header kept).
std::string MakeFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                     PatchFacts& facts, OutputStream& out, uint64_t before = 0);

// The same for a patch made for bytes other than `file`'s (a later patch of a chain, made for
// the file before an earlier one changed it, whose bytes are to win): its checks of the bytes it
// was made for let go where its format takes other bytes (takesOtherBytes): a BPS patch's CRC-32
// of its source and of what it makes, a VCDIFF patch's Adler-32s. Its sizes are still checked.
std::string MakeFileRegardless(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                               PatchFacts& facts, OutputStream& out);

// Whether the patch fits `source`: its checks of the source, for a VCDIFF every window made.
bool Fits(std::span<const uint8_t> patch, const PatchSource& source, const PatchNames& names);
// Whether `file` is the file the patch makes (UPS, BPS: its target's size and CRC-32; VCDIFF: every
// window's Adler-32), given the facts of a reading that found it is not its source.
bool MakesFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);

// The patch in `format` that turns OLD into NEW, read back by the format's own reader and applied
// to OLD: empty, or the one line that says why there is none (a format that cannot hold it, a
// patch that does not give NEW). `names` are the files' as the messages give them.
std::string MakePatch(PatchFormat format, const PatchSource& old, const NewFile& now, const MakeSettings& settings,
                      const PatchNames& names, std::string& patch);
// The check MakePatch makes of the patch it made: read back by the reader of `format` (a patch
// that begins as another format's fails it) and applied to OLD, it must give NEW byte for byte.
// Empty, or the one line that says why the patch is not to be kept.
std::string CheckMadePatch(PatchFormat format, std::span<const uint8_t> patch, const PatchSource& old,
                           const NewFile& now, const PatchNames& names);

// --meta KEY=TEXT of zembrix-diff and zembrix-convert: what an EBP patch made tells of itself
// (title, author, description). Empty, or the refusal.
std::string_view SetMeta(std::string_view value, MakeSettings::Meta& meta);
inline constexpr char kMetaWithoutEbp[] = "option '--meta' goes with --to ebp";

// Whether `text` is UTF-8 as a patch's JSON must be: no sequence overlong, no surrogate, none past
// U+10FFFF.
bool ValidUtf8(std::string_view text);

// The CRC-32 of the whole file, read once from start to end, the pages given back as it goes.
uint32_t SourceCrc(const PatchSource& file);
// The CRC-32, MD5 and SHA-1 of a file as it is (start 0, its own byte order), each byte read once;
// a CRC-32 asked of it afterwards is not read again.
FileSums SourceSums(PatchSource& file);
// The CRC-32 of the file once `changes` are made, from the file's own.
uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes);
// A CRC-32 as the converter's messages show it: eight upper-case hexadecimal digits.
std::string CrcText(uint32_t crc);
// An MD5 or SHA-1 as the messages and the facts show it: lower-case hexadecimal digits, as the
// common tools print them.
template <size_t N>
std::string DigestText(const unsigned char (&digest)[N]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}
