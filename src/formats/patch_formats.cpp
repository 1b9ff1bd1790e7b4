// The table of patch formats, and what their readers and writers share.
#include "formats/patch_formats.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "checksum/crc32.h"
#include "formats/patch_codecs.h"
#include "text/copier_headers.h"
#include "text/text_helpers.h"

namespace {

// The formats, in the order the messages list them. A format's enum value is its index.
constexpr PatchFormatRow kFormats[] = {
    // clang-format off
    {PatchFormat::ips, "IPS", "PATCH", "PATCH", ReadIps, WriteIps, 0xFFFFFF, DescribeIps, nullptr, false},
    {PatchFormat::ups, "UPS", "UPS1", "UPS1", ReadUps, WriteUps, UINT32_MAX, DescribeUps, MakesItsTarget, true},
    {PatchFormat::bps, "BPS", "BPS1", "BPS1", ReadBps, WriteBps, UINT32_MAX, DescribeBps, MakesItsTarget, false},
    {PatchFormat::vcdiff, "VCDIFF", {"\xD6\xC3\xC4\x00", 4}, "the bytes D6 C3 C4 00", ReadVcdiff, WriteVcdiff,
     UINT32_MAX, DescribeVcdiff, VcdiffMakes, false},
    // clang-format on
};
static_assert([] {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  }
  return true;
}());

static_assert([] {
  for (const PatchFormatRow& row : kFormats) {
    if (row.magic.size() > kMagicMost) return false;
  }
  return true;
}());

constexpr char kNoPatch[] = " is no ";
constexpr char kPatchItBegins[] = " patch: it begins with neither ";
constexpr char kDamaged[] = " is damaged: ";
constexpr char kAtByte[] = " at byte ";
constexpr char kEndsInNumber[] = "it ends inside a number";
constexpr char kTooLarge[] = "a number does not fit in 64 bits";
constexpr char kForAnother[] = " is for another file: it expects ";
constexpr char kBytesWithCrc[] = " bytes with CRC-32 ";
constexpr char kHas[] = " has ";
constexpr char kSizeChange[] = " would make ";
constexpr char kInsteadOf[] = " bytes long instead of ";
constexpr char kNoScriptCan[] = ": a patch script cannot change the size of a file";
constexpr char kWritingFailed[] = "writing failed: ";

template <typename Part>
std::string Listed(std::string_view between, std::string_view last, Part part, bool onlyReversible = false) {
  std::vector<std::string> parts;
  for (const PatchFormatRow& row : kFormats) {
    if (!onlyReversible || row.reversible) parts.push_back(part(row));
  }
  std::string list;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) list += i + 1 == parts.size() ? last : between;
    list += parts[i];
  }
  return list;
}

}  // namespace

const PatchFormatRow& FormatRow(PatchFormat format) { return kFormats[static_cast<size_t>(format)]; }

const PatchFormatRow* FormatNamed(std::string_view name) {
  std::string upper;
  for (char c : name) upper += UpperOf(c);
  for (const PatchFormatRow& row : kFormats) {
    if (upper == row.name) return &row;
  }
  return nullptr;
}

const PatchFormatRow* FormatOfPatch(std::span<const uint8_t> patch) {
  PatchCursor cursor = PatchCursor::over(patch);
  for (const PatchFormatRow& row : kFormats) {
    if (cursor.lookingAt(row.magic)) return &row;
  }
  return nullptr;
}

std::string FormatList(std::string_view between, std::string_view last, bool lowerCase) {
  return Listed(between, last, [lowerCase](const PatchFormatRow& row) {
    std::string name = row.name;
    if (lowerCase) std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c | 0x20; });
    return name;
  });
}

std::string ReversibleList(std::string_view between, std::string_view last) {
  return Listed(
      between, last, [](const PatchFormatRow& row) { return std::string(row.name); }, true);
}

std::string MagicList(std::string_view between, std::string_view last) {
  return Listed(between, last, [](const PatchFormatRow& row) { return std::string(row.shownMagic); });
}

namespace {

std::string Read(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names, PatchFacts& facts,
                 TargetSink& sink, bool sameSize, bool probe = false) {
  const PatchFormatRow* row = FormatOfPatch(patch);
  if (row == nullptr) {
    return names.patch + kNoPatch + FormatList(", ", " or ") + kPatchItBegins + MagicList(", ", " nor ");
  }
  facts.format = row->format;
  Reading reading{PatchCursor::over(patch), file, names, sink, sameSize, probe, {}, facts};
  row->read(reading, facts);
  facts.madeSize = sink.written();
  return reading.problem;
}

}  // namespace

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

bool Fits(std::span<const uint8_t> patch, const PatchSource& source, const PatchNames& names) {
  PatchFacts facts;
  TargetSink sink = TargetSink::discarding(source);
  return Read(patch, source, names, facts, sink, false, true).empty();
}

bool MakesFile(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts) {
  const PatchFormatRow* row = FormatOfPatch(patch);
  return row != nullptr && row->makes != nullptr && row->makes(patch, file, facts);
}

// --- The file as a patch may see it ----------------------------------------------------------

namespace {

// The N64 byte orders other than the one patches are made for, by what a byte's offset changes.
struct ByteOrder {
  const char* name;
  const char* told;
  uint32_t order;
};
constexpr ByteOrder kOrders[] = {
    {"v64", "each pair of bytes swapped", 1},
    {"n64", "each 4-byte word reversed", 3},
};

PatchSource Within(const PatchSource& file, uint64_t skip, uint32_t order) {
  PatchSource view = file;
  view.bytes = file.bytes.subspan(static_cast<size_t>(skip));
  view.start = file.start + skip;
  view.order = order;
  return view;
}

}  // namespace

bool HeaderView(const PatchSource& file, SourceView& view) {
  for (const CopierHeader& h : kCopierHeaders) {
    if (!CarriesHeader(h, file.size(), file.bytes.first(std::min<size_t>(file.bytes.size(), 4)))) continue;
    view = {Within(file, h.length, 0), h.length, h.kind, nullptr, nullptr};
    return true;
  }
  return false;
}

std::vector<SourceView> OtherViews(const PatchSource& file) {
  std::vector<SourceView> views;
  SourceView headerless;
  if (HeaderView(file, headerless)) views.push_back(headerless);
  if (file.size() >= 4 && file.size() % 4 == 0) {
    for (const ByteOrder& o : kOrders) views.push_back({Within(file, 0, o.order), 0, nullptr, o.name, o.told});
  }
  return views;
}

std::string WritePatch(PatchFormat format, const PatchSource& file, const std::vector<ByteChange>& changes) {
  return FormatRow(format).write(file, changes);
}

// --- Reading ---------------------------------------------------------------------------------

bool Reading::damaged(std::string_view what, uint64_t at) {
  problem = names.patch + kDamaged + std::string(what) + kAtByte + std::to_string(at);
  facts.damaged = true;
  return false;
}

bool Reading::number(uint64_t& n) {
  size_t start = cursor.at;
  VarintResult result = cursor.number(n);
  if (result == VarintResult::endsInside) return damaged(kEndsInNumber, start);
  if (result == VarintResult::tooLarge) return damaged(kTooLarge, start);
  return true;
}

bool Reading::sizeChange(uint64_t made) {
  facts.resizes = true;
  facts.resizedTo = made;
  problem = names.patch + kSizeChange + names.file + " " + std::to_string(made) + kInsteadOf + std::to_string(size()) +
            kNoScriptCan;
  return false;
}

bool Reading::doesNotFit(const std::string& why) {
  problem = why;
  facts.misfit = true;
  return false;
}

bool Reading::forAnotherFile(uint64_t expectedSize, uint32_t crc, uint32_t fileCrc) {
  facts.misfit = true;
  problem = names.patch + kForAnother + std::to_string(expectedSize) + kBytesWithCrc + CrcText(crc) + "; " +
            names.file + kHas + std::to_string(size()) + kBytesWithCrc + CrcText(fileCrc);
  return false;
}

bool Reading::writingFailed() {
  problem = kWritingFailed + std::string(std::strerror(sink.error()));
  return false;
}

// --- Writing ---------------------------------------------------------------------------------

std::vector<ChangeRun> RunsOf(const std::vector<ByteChange>& changes, uint64_t bridge) {
  std::vector<ChangeRun> runs;
  for (const ByteChange& c : changes) {
    if (!runs.empty() && c.offset <= runs.back().end + bridge) {
      runs.back().end = uint64_t{c.offset} + 1;
    } else {
      runs.push_back({c.offset, uint64_t{c.offset} + 1});
    }
  }
  return runs;
}

const ByteChange* ChangedBytes::change(uint64_t at) const {
  auto found = std::lower_bound(changes.begin(), changes.end(), at,
                                [](const ByteChange& c, uint64_t offset) { return c.offset < offset; });
  return found != changes.end() && found->offset == at ? &*found : nullptr;
}

unsigned char ChangedBytes::operator[](uint64_t at) const {
  const ByteChange* c = change(at);
  return c != nullptr ? c->now : file.bytes[static_cast<size_t>(at)];
}

unsigned char ChangedBytes::before(uint64_t at) const {
  const ByteChange* c = change(at);
  return c != nullptr ? c->before : file.bytes[static_cast<size_t>(at)];
}

void ChangedBytes::append(std::string& out, uint64_t start, uint64_t end) const {
  for (uint64_t at = start; at < end; ++at) out += static_cast<char>((*this)[at]);
}

void PutBigEndian(std::string& out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutChecksums(std::string& out, const PatchSource& file, const std::vector<ByteChange>& changes) {
  uint32_t crc = SourceCrc(file);
  PutLittleEndian32(out, crc);
  PutLittleEndian32(out, CrcAfter(file.size(), crc, changes));
  PutLittleEndian32(out, Crc32(0, out.data(), out.size()));
}

// --- CRC-32 ----------------------------------------------------------------------------------

uint32_t SourceCrc(const PatchSource& file) {
  constexpr uint64_t kStep = uint64_t{1} << 20;
  uint32_t crc = 0;
  if (file.order == 0 && file.crcOf != nullptr && file.crcOf(file.host, file.start, file.size(), crc)) return crc;
  // Bytes in another order are put in the source's order a piece at a time.
  std::vector<uint8_t> ordered(file.order != 0 ? kStep : 0);
  if (file.inOrder != nullptr) file.inOrder(file.host, true);
  for (uint64_t at = 0; at < file.size(); at += kStep) {
    uint64_t length = file.size() - at < kStep ? file.size() - at : kStep;
    const uint8_t* piece = file.bytes.data() + at;
    if (file.order != 0) {
      for (uint64_t i = 0; i < length; ++i) ordered[i] = file.at(at + i);
      piece = ordered.data();
    }
    crc = Crc32(crc, piece, length);
    file.pass(at, length);
  }
  // Everything else reads the file only where a patch changes it.
  if (file.inOrder != nullptr) file.inOrder(file.host, false);
  return crc;
}

uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes) {
  std::vector<CrcChange> xors;
  xors.reserve(changes.size());
  for (const ByteChange& c : changes) xors.push_back({c.offset, static_cast<uint8_t>(c.before ^ c.now)});
  return Crc32Changed(fileCrc, size, xors.data(), xors.size());
}

std::string CrcText(uint32_t crc) { return std::string(HexText(crc, 8).view()); }
