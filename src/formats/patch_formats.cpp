// The table of patch formats, and the readings and writings it leads to.
#include "formats/patch_formats.h"

#include <algorithm>
#include <iterator>

#include "checksum/crc32.h"
#include "formats/patch_codecs.h"
#include "formats/sealed.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

// The name must be longer than the extension, so a file called only ".dps" does not match. OR with
// 0x20 turns an upper-case ASCII letter into its lower-case one ('D', 0x44, becomes 0x64, 'd') and
// leaves '.' (0x2E) as it is. Only the name is folded, so a row's extension has to be written in
// lower case.
bool EndsWithExtension(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size()) return false;
  std::string_view tail = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    if ((tail[i] | 0x20) != extension[i]) return false;
  }
  return true;
}

// The formats, in the order the messages list them. A format's enum value is its index.
constexpr PatchFormatRow kFormats[] = {
    {.format = PatchFormat::ips,
     .name = "IPS",
     .magic = "PATCH",
     .shownMagic = "PATCH",
     .claims = nullptr,
     .read = ReadIps,
     .make = MakeIps,
     .lastOffset = 0xFFFFFF,
     .describe = DescribeIps,
     .makes = nullptr,
     .reversible = false,
     .takesOtherBytes = true},
    {.format = PatchFormat::ups,
     .name = "UPS",
     .magic = "UPS1",
     .shownMagic = "UPS1",
     .claims = nullptr,
     .read = ReadUps,
     .make = MakeUps,
     .lastOffset = UINT32_MAX,
     .describe = DescribeUps,
     .makes = MakesItsTarget,
     .reversible = true,
     .takesOtherBytes = false},
    {.format = PatchFormat::bps,
     .name = "BPS",
     .magic = "BPS1",
     .shownMagic = "BPS1",
     .claims = nullptr,
     .read = ReadBps,
     .make = MakeBps,
     .lastOffset = UINT32_MAX,
     .describe = DescribeBps,
     .makes = MakesItsTarget,
     .reversible = false,
     .takesOtherBytes = true},
    {.format = PatchFormat::vcdiff,
     .name = "VCDIFF",
     .magic = {"\xD6\xC3\xC4\x00", 4},
     .shownMagic = "the bytes D6 C3 C4 00",
     .claims = nullptr,
     .read = ReadVcdiff,
     .make = MakeVcdiff,
     .lastOffset = UINT32_MAX,
     .describe = DescribeVcdiff,
     .makes = VcdiffMakes,
     .reversible = false,
     .takesOtherBytes = true},
    {.format = PatchFormat::ppf,
     .name = "PPF",
     .magic = "PPF",
     .shownMagic = "PPF",
     .claims = nullptr,
     .read = ReadPpf,
     .make = MakePpf,
     .lastOffset = (uint64_t{1} << 40) - 1,
     .describe = DescribePpf,
     .makes = nullptr,
     .reversible = true,
     .takesOtherBytes = true,
     .extension = nullptr},
    {.format = PatchFormat::ebp,
     .name = "EBP",
     .magic = "PATCH",
     .shownMagic = "PATCH",
     .claims = ClaimsEbp,
     .read = ReadEbp,
     .make = MakeEbp,
     .lastOffset = 0xFFFFFF,
     .describe = DescribeEbp,
     .makes = nullptr,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = nullptr},
    {.format = PatchFormat::rup,
     .name = "RUP",
     .magic = "NINJA2",
     .shownMagic = "NINJA2",
     .claims = nullptr,
     .read = ReadRup,
     .make = MakeRup,
     .lastOffset = UINT32_MAX,
     .describe = DescribeRup,
     .makes = RupMakes,
     .reversible = true,
     .takesOtherBytes = false,
     .extension = nullptr},
    // The two APS formats begin alike: the N64 one claims a patch whose records end at its end,
    // or that cannot be the GBA one; the GBA one every other.
    {.format = PatchFormat::apsN64,
     .name = "APS-N64",
     .magic = "APS10",
     .shownMagic = "APS10",
     .claims = ClaimsApsN64,
     .read = ReadApsN64,
     .make = MakeApsN64,
     .lastOffset = UINT32_MAX,
     .describe = DescribeApsN64,
     .makes = ApsN64Makes,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = nullptr},
    {.format = PatchFormat::apsGba,
     .name = "APS-GBA",
     .magic = "APS1",
     .shownMagic = "APS1",
     .claims = ClaimsApsGba,
     .read = ReadApsGba,
     .make = MakeApsGba,
     .lastOffset = UINT32_MAX,
     .describe = DescribeApsGba,
     .makes = ApsGbaMakes,
     .reversible = true,
     .takesOtherBytes = false,
     .extension = nullptr},
    {.format = PatchFormat::pmsr,
     .name = "PMSR",
     .magic = "PMSR",
     .shownMagic = "PMSR",
     .claims = nullptr,
     .read = ReadPmsr,
     .make = nullptr,
     .lastOffset = UINT32_MAX,
     .describe = DescribePmsr,
     .makes = PmsrMakes,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = nullptr},
    {.format = PatchFormat::dps,
     .name = "DPS",
     .magic = "",
     .shownMagic = nullptr,
     .claims = nullptr,
     .read = ReadDps,
     .make = nullptr,
     .lastOffset = UINT32_MAX,
     .describe = DescribeDps,
     .makes = DpsMakes,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = ".dps"},
    {.format = PatchFormat::ips32,
     .name = "IPS32",
     .magic = "IPS32",
     .shownMagic = "IPS32",
     .claims = nullptr,
     .read = ReadIps32,
     .make = nullptr,
     .lastOffset = UINT32_MAX,
     .describe = DescribeIps32,
     .makes = nullptr,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = nullptr},
    {.format = PatchFormat::bdf,
     .name = "BDF",
     .magic = "BSDIFF40",
     .shownMagic = "BSDIFF40",
     .claims = nullptr,
     .read = ReadBdf,
     .make = nullptr,
     .lastOffset = INT64_MAX,
     .describe = DescribeBdf,
     .makes = nullptr,
     .reversible = false,
     .takesOtherBytes = true,
     .extension = nullptr},
};
// FormatRow indexes the table by enum value without a search, so a row out of place would hand
// back another format's reader and writer. Such a table does not compile.
static_assert([] {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}());

// Whoever fetches only kMagicMost bytes to tell a format must get the whole of every magic.
// BSDIFF40, at 8 bytes, fills the limit exactly; a longer magic needs the constant raised.
static_assert([] {
  for (const PatchFormatRow& row : kFormats) {
    if (row.magic.size() > kMagicMost) return false;
  }
  return true;
}());

// Works in two passes, since the separator before the last name can be picked only once the number
// of chosen rows is known. `chosen` runs before `part` on each row, so `part` may rely on what
// `chosen` has ruled out.
template <typename Part, typename Chosen>
std::string Listed(std::string_view between, std::string_view last, Part part, Chosen chosen) {
  std::vector<std::string> parts;
  for (const PatchFormatRow& row : kFormats) {
    if (chosen(row)) parts.push_back(part(row));
  }
  std::string list;
  for (size_t i = 0; i < parts.size(); ++i) {
    // With three parts, the second gets `between` before it and the third `last`. With two, only
    // `last` appears; a single part stands alone, and no parts give an empty text.
    if (i > 0) list += i + 1 == parts.size() ? last : between;
    list += parts[i];
  }
  return list;
}

// One reading of the patch against `file`, its bytes going to `sink`: empty, or what it found.
std::string Read(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names, PatchFacts& facts,
                 TargetSink& sink, bool sameSize, bool probe = false, bool regardless = false) {
  // The patch's file name goes along because a format without a magic can be told by nothing else.
  const PatchFormatRow* row = FormatOfPatch(patch, names.patch);
  if (row == nullptr) {
    facts.finding.refusal = Refusal::noPatch;
    return TellFinding(facts.finding, names);
  }
  facts.format = row->format;
  PatchCursor cursor = PatchCursor::over(patch);
  // The reader starts just behind the magic. The skip cannot fail: the row was chosen because
  // these bytes are there, or its magic is empty and nothing is skipped.
  cursor.skip(row->magic.size());
  // A request to let the checks go is dropped here for a format that cannot take other bytes, so a
  // UPS patch is still read with all its checks.
  Reading reading{cursor, file, names, sink, sameSize, probe, facts, regardless && row->takesOtherBytes};
  row->read(reading);
  // The reader's own return value is not used: facts.finding carries the outcome. The size is
  // noted after a refusal too, and then counts only what was written up to it.
  facts.madeSize = sink.written();
  return TellFinding(facts.finding, names);
}

}  // namespace

const PatchFormatRow& FormatRow(PatchFormat format) { return kFormats[static_cast<size_t>(format)]; }

// PPF's row says reversible for the format as a whole, so the single patch's undo flag decides.
// Where no format was recognised, facts.format keeps its default, ips, whose row gives false.
bool TurnsBack(const PatchFacts& facts) {
  return FormatRow(facts.format).reversible && (facts.format != PatchFormat::ppf || facts.ppf.undo);
}

// The table's names are in upper case, so only the argument is folded: "aps-n64" finds APS-N64. A
// format that is only read, such as "dps", gives null just like an unknown name.
const PatchFormatRow* FormatNamed(std::string_view name) {
  std::string upper;
  for (char c : name) upper += UpperOf(c);
  for (const PatchFormatRow& row : kFormats) {
    if (upper == row.name && row.make != nullptr) return &row;
  }
  return nullptr;
}

// Three passes, in an order that matters. Rows with a `claims` go first: EBP shares IPS's PATCH,
// and only when ClaimsEbp declines does the second pass settle on IPS. File names come last, so a
// BPS patch named x.dps is still BPS. An empty `name` matches no extension.
const PatchFormatRow* FormatOfPatch(std::span<const uint8_t> patch, std::string_view name) {
  PatchCursor cursor = PatchCursor::over(patch);
  for (const PatchFormatRow& row : kFormats) {
    // The magic is compared before `claims` is called, so a claims function sees only patches that
    // begin with its row's magic.
    if (row.claims != nullptr && cursor.lookingAt(row.magic) && row.claims(patch)) return &row;
  }
  for (const PatchFormatRow& row : kFormats) {
    // An empty magic would match every patch, so a row without one has to be passed over here and
    // left to the extension pass.
    if (row.claims == nullptr && !row.magic.empty() && cursor.lookingAt(row.magic)) return &row;
  }
  for (const PatchFormatRow& row : kFormats) {
    if (row.extension != nullptr && EndsWithExtension(name, row.extension)) return &row;
  }
  return nullptr;
}

std::string FormatList(std::string_view between, std::string_view last, bool lowerCase, bool made) {
  return Listed(
      between, last,
      [lowerCase](const PatchFormatRow& row) {
        std::string name = row.name;
        // OR with 0x20 lowers the letters and leaves digits and '-' alone, as they have that bit
        // already: "APS-N64" becomes "aps-n64".
        if (lowerCase) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c | 0x20; });
        return name;
      },
      [made](const PatchFormatRow& row) { return !made || row.make != nullptr; });
}

std::string MagicFormatList(std::string_view between, std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); },
      [](const PatchFormatRow& row) { return !row.magic.empty(); });
}

// Each clause brings its own leading "; ", so the result can be appended to a sentence as it is,
// and is empty if no row has an extension.
std::string ExtensionsSaid() {
  std::string said;
  for (const PatchFormatRow& row : kFormats) {
    if (row.extension != nullptr)
      said += Sentence("; a %s patch is known by its name, which ends in %s", {row.name, row.extension});
  }
  return said;
}

std::string ReadOnlyList(std::string_view between, std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); },
      [](const PatchFormatRow& row) { return row.make == nullptr; });
}

// Lists formats, not patches: PPF is among them although one PPF patch may lack undo data.
// TurnsBack answers for a patch that has been read.
std::string ReversibleList(std::string_view between, std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); },
      [](const PatchFormatRow& row) { return row.reversible; });
}

// Narrower than every other format: only those that can be written and reach a strictly higher
// offset than `except`. For IPS, limited to 0xFFFFFF, that leaves out EBP with the same limit; for
// UPS, limited to UINT32_MAX, only PPF remains, as BDF has no maker; for PPF the list is empty.
std::string OtherFormatsList(PatchFormat except, std::string_view between, std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); },
      [except](const PatchFormatRow& row) {
        return row.format != except && row.make != nullptr && row.lastOffset > FormatRow(except).lastOffset;
      });
}

// Unlike the overload for one format, this one does not compare offsets. The lambda's copy of
// `except` still refers to the caller's array, which is sound because Listed finishes before the
// call returns.
std::string OtherFormatsList(std::initializer_list<PatchFormat> except, std::string_view between,
                             std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); },
      [except](const PatchFormatRow& row) {
        return row.make != nullptr && std::find(except.begin(), except.end(), row.format) == except.end();
      });
}

std::string MagicList(std::string_view between, std::string_view last) {
  // A magic that two formats share (EBP's is IPS's) is named once; a format without one not.
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.shownMagic); },
      [](const PatchFormatRow& row) {
        // This also keeps the null away from the std::string built in the lambda above, which must
        // not be given one.
        if (row.shownMagic == nullptr) return false;
        // Looks only at the rows before this one: reaching the row itself means its magic is new.
        // For EBP the loop meets IPS first, finds PATCH there and drops it. The string_view makes
        // this a comparison of the characters, not of two pointers.
        for (const PatchFormatRow& earlier : kFormats) {
          if (&earlier == &row) return true;
          if (earlier.shownMagic != nullptr && std::string_view(earlier.shownMagic) == row.shownMagic) return false;
        }
        return true;
      });
}

std::string WithFormatNames(std::string text) {
  for (auto [mark, list] :
       {std::pair{"@FORMATS@", FormatList("|", "|", true, true)}, std::pair{"@NAMES@", FormatList(", ", " or ")},
        std::pair{"@REVERSIBLE@", ReversibleList(", ", " and ")},
        std::pair{"@READONLY@", ReadOnlyList(", ", " and ")}}) {
    // Every search starts again from the beginning, so a mark may occur several times. The loop
    // ends only because no list contains its own mark.
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::string_view(mark).size(), list);
  }
  return text;
}

std::string_view UnknownFormatRefusal() {
  // Built at the first call and kept for the program's life, so the returned view stays valid.
  static const std::string refusal =
      Sentence("option '--to': the formats are %s", {FormatList(", ", " and ", true, true)});
  return refusal;
}

// A list of changed bytes cannot express a change of length, hence sameSize is true here and false
// for the readings that write a whole file. Nothing empties `changes` after a refusal, so use them
// only when the returned text is empty.
std::string ApplyPatch(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                       PatchFacts& facts, std::vector<ByteChange>& changes) {
  changes.clear();
  TargetSink sink = TargetSink::changesOf(file, changes);
  return Read(patch, file, names, facts, sink, true);
}

std::string MakeFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                     PatchFacts& facts, OutputStream& out, uint64_t before) {
  TargetSink sink = TargetSink::fileOf(file, out, before);
  return Read(patch, file, names, facts, sink, false);
}

std::string MakeFileRegardless(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                               PatchFacts& facts, OutputStream& out) {
  TargetSink sink = TargetSink::fileOf(file, out);
  return Read(patch, file, names, facts, sink, false, false, true);
}

// A reading with `probe` set, whose output is discarded and whose facts are dropped; only whether
// it ended without a finding counts.
bool Fits(std::span<const uint8_t> patch, const PatchSource& source, const PatchNames& names) {
  PatchFacts facts;
  TargetSink sink = TargetSink::discarding(source);
  return Read(patch, source, names, facts, sink, false, true).empty();
}

// Formats without a `makes`, such as IPS, give false. The noPatch test is needed because
// facts.format then holds merely its default, not a format that was read.
bool MakesFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts) {
  const PatchFormatRow* row = FormatOfPatch(patch);
  // A format told by its file's name is not told by the bytes alone: the reading's own.
  if (row == nullptr && facts.finding.refusal != Refusal::noPatch) row = &FormatRow(facts.format);
  return row != nullptr && row->makes != nullptr && row->makes(patch, file, facts);
}

// The format must be one with a maker, as those from FormatNamed are, because `make` is called
// without a null test. `patch` is emptied if the check fails, but not if the maker itself reports
// a problem, so rely on it only when the returned text is empty.
std::string MakePatch(PatchFormat format, const PatchSource& old, const NewFile& now, const MakeSettings& settings,
                      const PatchNames& names, std::string& patch) {
  patch.clear();
  std::string problem = FormatRow(format).make(old, now, settings, patch);
  if (!problem.empty()) return problem;
  problem = CheckMadePatch(format, {reinterpret_cast<const uint8_t*>(patch.data()), patch.size()}, old, now, names);
  if (!problem.empty()) patch.clear();
  return problem;
}

std::string CheckMadePatch(PatchFormat format, std::span<const uint8_t> patch, const PatchSource& old,
                           const NewFile& now, const PatchNames& names) {
  const PatchFormatRow* row = FormatOfPatch(patch);
  // Catches a patch whose bytes another row would recognise, such as one made as IPS that
  // ClaimsEbp accepts. If no row recognises it, the reading below reports that.
  if (row != nullptr && row->format != format) return TellMadeAsAnother(FormatRow(format).name, row->name);
  PatchFacts facts;
  TargetSink sink = TargetSink::comparing(old, now);
  std::string read = Read(patch, old, names, facts, sink, false);
  // The size is compared apart from the bytes, so a result that stops short of NEW fails even if
  // every byte written matched. `read` is empty when the reading went through but gave the wrong
  // file.
  if (!read.empty() || sink.differs() || sink.written() != now.size(old)) {
    return TellNotReadBack(FormatRow(format).name, read);
  }
  return {};
}

// --- CRC-32 ----------------------------------------------------------------------------------

uint32_t SourceCrc(const PatchSource& file) {
  constexpr uint64_t kStep = uint64_t{1} << 20;
  uint32_t crc = 0;
  // SourceSums leaves its CRC here, which holds only for the whole file in its own order. Size 0
  // is excluded so that a crcKnownFor of 0 is not mistaken for a remembered sum.
  if (file.order == 0 && file.start == 0 && file.size() != 0 && file.size() == file.crcKnownFor) return file.knownCrc;
  // Where crcOf returns false, the loop below does the work.
  if (file.order == 0 && file.crcOf != nullptr && file.crcOf(file.host, file.start, file.size(), crc)) return crc;
  // Bytes in another order are put in the source's order a piece at a time.
  std::vector<uint8_t> ordered(file.order != 0 ? kStep : 0);
  // Set for the front-to-back pass and taken back after it; the two calls belong together, so no
  // return may come between them.
  if (file.inOrder != nullptr) file.inOrder(file.host, true);
  for (uint64_t at = 0; at < file.size(); at += kStep) {
    // The last piece may be shorter: 2.5 MiB is read as 1, 1 and 0.5 MiB. An empty file has no
    // pieces and leaves the CRC at 0.
    uint64_t length = file.size() - at < kStep ? file.size() - at : kStep;
    const uint8_t* piece = file.bytes.data() + at;
    if (file.order != 0) {
      for (uint64_t i = 0; i < length; ++i) ordered[i] = file.at(at + i);
      piece = ordered.data();
    }
    // The CRC so far goes in with each piece, so the result equals that of one run over all the
    // bytes, whatever the step. The range is passed only after this, once its bytes are no longer
    // needed.
    crc = Crc32(crc, piece, length);
    file.pass(at, length);
  }
  // Everything else reads the file only where a patch changes it.
  if (file.inOrder != nullptr) file.inOrder(file.host, false);
  return crc;
}

// Sums file.bytes directly, without the reordering SourceCrc does, so it suits only a file in its
// own order. It takes the file non-const because it stores the CRC-32 and MD5 in it.
FileSums SourceSums(PatchSource& file) {
  constexpr uint64_t kStep = uint64_t{1} << 20;
  FileSums sums;
  bool read = file.sumsOf != nullptr && file.sumsOf(file.host, file.start, file.size(), sums);
  if (!read) {
    SumsInProgress taken;
    StartSums(taken);
    if (file.inOrder != nullptr) file.inOrder(file.host, true);
    for (uint64_t at = 0; at < file.size(); at += kStep) {
      uint64_t length = file.size() - at < kStep ? file.size() - at : kStep;
      AddToSums(taken, file.bytes.data() + at, length);
      file.pass(at, length);
    }
    if (file.inOrder != nullptr) file.inOrder(file.host, false);
    sums = FinishSums(taken);
  }
  // The size marks which length the stored CRC belongs to; SourceCrc compares it before using
  // knownCrc. This is done for sums from sumsOf as well as for those taken here.
  file.crcKnownFor = file.size();
  file.knownCrc = sums.crc;
  std::copy(std::begin(sums.md5), std::end(sums.md5), file.knownMd5);
  return sums;
}

// CRC-32 is linear over XOR, so the new sum follows from the old one, the flipped bits and how far
// each lies from the end, without reading the file again. A byte going from 0x41 to 0x43 enters as
// 0x02, an unchanged one as 0. `size` is the file's length, which the changes leave as it is.
uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes) {
  std::vector<CrcChange> xors;
  xors.reserve(changes.size());
  for (const ByteChange& c : changes) xors.push_back({c.offset, static_cast<uint8_t>(c.before ^ c.now)});
  return Crc32Changed(fileCrc, size, xors.data(), xors.size());
}

// The view is copied into a string at once, since the object it comes from lasts only for this
// statement.
std::string CrcText(uint32_t crc) { return std::string(HexText(crc, 8).view()); }
