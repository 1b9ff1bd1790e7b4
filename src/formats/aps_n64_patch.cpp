// APS for N64 ROMs: a header (of the N64 kind, the ROM's cart ID and country and its header CRCs,
// which tell the ROM it is for), the size of what it makes, and records of bytes or of a run at
// four-byte offsets, a later one winning where they overlap. Nothing covers the rest of the ROM.
#include <algorithm>
#include <iterator>
#include <map>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr std::string_view kMagic = "APS10";
// The simple kind's header ends with the size at 57, the N64 kind's at 74.
constexpr size_t kSimpleSizeAt = 57;
constexpr size_t kN64ImageAt = 57;
constexpr size_t kN64CartAt = 58;
constexpr size_t kN64CrcsAt = 61;
constexpr size_t kN64SizeAt = 74;
constexpr size_t kDescription = 50;
// Where the ROM holds what the N64 kind names of it.
constexpr uint64_t kRomCrcs = 0x10;
constexpr uint64_t kRomCart = 0x3C;
constexpr uint32_t kLongest = 255;
// A record's offset and length; a run adds its value and count.
constexpr uint64_t kRecordHead = 5;
constexpr uint64_t kRunRecord = 7;

struct Header {
  uint8_t type = 0;
  uint8_t image = 0;
  uint32_t cart = 0;
  uint64_t crcs = 0;
  uint32_t size = 0;
};

struct Record {
  uint32_t offset;
  uint32_t length;
  const uint8_t* data;  // null for a run
  uint8_t value;

  uint64_t end() const { return uint64_t{offset} + length; }
  uint8_t at(uint64_t position) const { return data != nullptr ? data[position - offset] : value; }
};

// What a walk over the patch found wrong, and at which byte.
struct Fault {
  Damage damage = Damage::tooShort;
  size_t at = 0;
};

bool Faulty(Fault& fault, Damage damage, size_t at) {
  fault = {damage, at};
  return false;
}

uint64_t BytesOf(const PatchCursor& cursor, size_t at, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | cursor.bytes[at + static_cast<size_t>(i)];
  return value;
}

// The header, the cursor (at the magic) left where the records begin.
bool ReadHeader(PatchCursor& cursor, Header& header, Fault& fault) {
  const std::span<const uint8_t> p = cursor.bytes;
  if (cursor.end < kSimpleSizeAt + 4) return Faulty(fault, Damage::tooShort, cursor.end);
  header.type = p[kMagic.size()];
  if (header.type > 1) return Faulty(fault, Damage::apsType, kMagic.size());
  if (p[kMagic.size() + 1] != 0) return Faulty(fault, Damage::apsEncoding, kMagic.size() + 1);
  size_t sizeAt = kSimpleSizeAt;
  if (header.type == 1) {
    if (cursor.end < kN64SizeAt + 4) return Faulty(fault, Damage::tooShort, cursor.end);
    header.image = p[kN64ImageAt];
    if (header.image > 1) return Faulty(fault, Damage::apsImageFormat, kN64ImageAt);
    header.cart = static_cast<uint32_t>(BytesOf(cursor, kN64CartAt, 3));
    header.crcs = BytesOf(cursor, kN64CrcsAt, 8);
    sizeAt = kN64SizeAt;
  }
  cursor.at = sizeAt;
  cursor.littleEndian32(header.size);
  return true;
}

// One record at the cursor, checked whole and within the size the patch gives the file.
bool ReadRecord(PatchCursor& cursor, uint32_t size, Record& record, Fault& fault) {
  size_t start = cursor.at;
  uint8_t length;
  if (!cursor.littleEndian32(record.offset) || !cursor.byte(length))
    return Faulty(fault, Damage::ipsRecordPastEnd, start);
  record.length = length;
  record.data = nullptr;
  if (length != 0) {
    std::span<const uint8_t> data;
    if (!cursor.piece(length, data)) return Faulty(fault, Damage::ipsRecordPastEnd, start);
    record.data = data.data();
  } else {
    uint8_t count;
    if (!cursor.byte(record.value) || !cursor.byte(count)) return Faulty(fault, Damage::ipsRecordPastEnd, start);
    if (count == 0) return Faulty(fault, Damage::ipsZeroRun, start);
    record.length = count;
  }
  if (record.end() > size) return Faulty(fault, Damage::apsPastSize, start);
  return true;
}

// The whole patch, read: its header and records, or what is wrong with it.
bool ReadAll(std::span<const uint8_t> patch, Header& header, std::vector<Record>& records, Fault& fault) {
  PatchCursor cursor = PatchCursor::over(patch);
  if (!ReadHeader(cursor, header, fault)) return false;
  records.clear();
  while (!cursor.atEnd()) {
    Record record;
    if (!ReadRecord(cursor, header.size, record, fault)) return false;
    records.push_back(record);
  }
  return true;
}

// A stretch [start, end) that record `record` writes and no later one writes again.
struct Piece {
  uint64_t start;
  uint64_t end;
  size_t record;
};

// What the records leave in the file, in pieces ascending by offset. Records that lie in order,
// none over another (as patches have them), are their own pieces; others are laid one over the
// other, each cutting away what it covers of those before it.
std::vector<Piece> PiecesOf(const std::vector<Record>& records) {
  std::vector<Piece> pieces;
  bool apart = true;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i > 0 && records[i].offset < records[i - 1].end()) apart = false;
    pieces.push_back({records[i].offset, records[i].end(), i});
  }
  if (apart) return pieces;
  struct Laid {
    uint64_t end;
    size_t record;
  };
  std::map<uint64_t, Laid> laid;
  for (const Piece& piece : pieces) {
    auto it = laid.lower_bound(piece.start);
    if (it != laid.begin()) {
      auto before = std::prev(it);
      if (before->second.end > piece.start) {
        Laid tail = before->second;
        before->second.end = piece.start;
        if (tail.end > piece.end) laid[piece.end] = tail;
      }
    }
    it = laid.lower_bound(piece.start);
    while (it != laid.end() && it->first < piece.end) {
      if (it->second.end > piece.end) {
        Laid rest = it->second;
        laid.erase(it);
        laid[piece.end] = rest;
        break;
      }
      it = laid.erase(it);
    }
    laid[piece.start] = {piece.end, piece.record};
  }
  pieces.clear();
  for (const auto& [start, piece] : laid) pieces.push_back({start, piece.end, piece.record});
  return pieces;
}

// The N64 kind: whether the file's header holds what the patch names, else what it holds.
bool HeaderFits(Reading& reading, const Header& header) {
  Finding finding{.refusal = Refusal::apsN64Header, .fileSize = reading.size()};
  finding.aps.cart = header.cart;
  finding.aps.crcs = header.crcs;
  if (reading.size() >= kRomCart + 3) {
    for (uint64_t i = 0; i < 3; ++i) finding.aps.fileCart = finding.aps.fileCart << 8 | reading.fileByte(kRomCart + i);
    for (uint64_t i = 0; i < 8; ++i) finding.aps.fileCrcs = finding.aps.fileCrcs << 8 | reading.fileByte(kRomCrcs + i);
    if (finding.aps.fileCart == header.cart && finding.aps.fileCrcs == header.crcs) return true;
  }
  if (reading.regardless) return true;
  reading.facts.finding = finding;
  return false;
}

}  // namespace

bool ClaimsApsN64(std::span<const uint8_t> patch) {
  Header header;
  std::vector<Record> records;
  Fault fault;
  if (ReadAll(patch, header, records, fault)) return true;
  // A patch that cannot be the GBA kind is this one, damaged.
  return patch.size() < 12 || (patch.size() - 12) % 65544 != 0;
}

bool ReadApsN64(Reading& reading) {
  Header header;
  std::vector<Record> records;
  Fault fault;
  if (!ReadAll(reading.cursor.bytes.first(reading.cursor.end), header, records, fault))
    return reading.damaged(fault.damage, fault.at);
  PatchFacts& facts = reading.facts;
  facts.aps.type = header.type;
  facts.aps.image = header.image;
  facts.aps.cart = header.cart;
  facts.aps.crcs = header.crcs;
  facts.targetSize = header.size;
  facts.unchecked.is = header.type == 0;
  if (header.type == 1 && !HeaderFits(reading, header)) return false;
  if (!reading.sizeDiffers(header.size)) return false;
  if (reading.probe) return true;
  PatchFacts::Unchecked& counts = facts.unchecked;
  uint8_t run[kLongest];
  for (const Piece& piece : PiecesOf(records)) {
    const Record& record = records[piece.record];
    reading.keepTo(piece.start);
    if (record.data != nullptr) {
      reading.sink.bytes(record.data + (piece.start - record.offset), piece.end - piece.start);
    } else {
      std::fill(std::begin(run), std::end(run), record.value);
      reading.sink.bytes(run, piece.end - piece.start);
    }
    if (!counts.is) continue;
    for (uint64_t p = piece.start; p < std::min(piece.end, reading.size()); ++p) {
      if (reading.fileByte(p) == record.at(p)) ++counts.held;
    }
    if (piece.start < reading.size()) counts.written += std::min(piece.end, reading.size()) - piece.start;
  }
  reading.keepTo(header.size);
  return reading.sink.error() == 0 || reading.writingFailed();
}

// The file is the one the patch makes: of its size, and holding every byte the records leave.
bool ApsN64Makes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts&) {
  Header header;
  std::vector<Record> records;
  Fault fault;
  if (!ReadAll(patch, header, records, fault) || file.size() != header.size) return false;
  for (const Piece& piece : PiecesOf(records)) {
    for (uint64_t p = piece.start; p < piece.end; ++p) {
      if (file.at(p) != records[piece.record].at(p)) return false;
    }
  }
  return true;
}

namespace {

void PutRecords(std::string& patch, uint64_t start, uint64_t end, const std::vector<uint8_t>& bytes, uint64_t first) {
  for (; start < end; start += kLongest) {
    uint64_t length = std::min<uint64_t>(kLongest, end - start);
    PutLittleEndian32(patch, static_cast<uint32_t>(start));
    patch += static_cast<char>(length);
    patch.append(reinterpret_cast<const char*>(bytes.data() + (start - first)), static_cast<size_t>(length));
  }
}

void PutRuns(std::string& patch, uint64_t start, uint64_t end, uint8_t value) {
  for (; start < end; start += kLongest) {
    PutLittleEndian32(patch, static_cast<uint32_t>(start));
    patch += '\0';
    patch += static_cast<char>(value);
    patch += static_cast<char>(std::min<uint64_t>(kLongest, end - start));
  }
}

// One run of changes as records: the stretches of one value where a run record costs less than
// the bytes and the heads they need, the rest as records of bytes.
void PutRun(std::string& patch, const NewFile& now, const PatchSource& old, const ChangeRun& run) {
  std::vector<uint8_t> bytes(static_cast<size_t>(run.end - run.start));
  now.read(old, run.start, bytes.size(), bytes.data());
  uint64_t literal = run.start;
  for (uint64_t at = run.start; at < run.end;) {
    uint64_t same = at + 1;
    while (same < run.end && bytes[same - run.start] == bytes[at - run.start]) ++same;
    uint64_t bytesCost = (same - at) + kRecordHead;
    uint64_t runCost = kRunRecord + (at > literal ? kRecordHead : 0) + (same < run.end ? kRecordHead : 0);
    if (runCost < bytesCost) {
      PutRecords(patch, literal, at, bytes, run.start);
      PutRuns(patch, at, same, bytes[at - run.start]);
      literal = same;
    }
    at = same;
  }
  PutRecords(patch, literal, run.end, bytes, run.start);
}

}  // namespace

// The N64 kind where OLD begins as an N64 ROM in the z64 or the v64 byte order (its header
// fields copied from OLD as it stands), the simple kind otherwise; the size of NEW, and records
// of the bytes where NEW differs from OLD.
std::string MakeApsN64(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  uint64_t size = now.size(old);
  if (size > UINT32_MAX) return Sentence("an APS-N64 patch makes files of up to 4 GiB, and NEW has %s bytes", {size});
  uint8_t image = 2;
  if (old.size() >= kRomCart + 3) {
    uint32_t first = 0;
    for (uint64_t i = 0; i < 4; ++i) first = first << 8 | old.at(i);
    if (first == 0x80371240) image = 1;
    if (first == 0x37804012) image = 0;
  }
  patch = kMagic;
  patch += static_cast<char>(image <= 1 ? 1 : 0);
  patch += '\0';
  patch.append(kDescription, '\0');
  if (image <= 1) {
    patch += static_cast<char>(image);
    for (uint64_t i = 0; i < 3; ++i) patch += static_cast<char>(old.at(kRomCart + i));
    for (uint64_t i = 0; i < 8; ++i) patch += static_cast<char>(old.at(kRomCrcs + i));
    patch.append(5, '\0');
  }
  PutLittleEndian32(patch, static_cast<uint32_t>(size));
  for (const ChangeRun& run : DifferingRuns(old, now, kRecordHead)) PutRun(patch, now, old, run);
  return {};
}

std::string DescribeApsN64(const PatchFacts& facts, std::string_view file) {
  const PatchFacts::Aps& aps = facts.aps;
  if (aps.type == 1) {
    std::string cart;
    std::string crcs;
    for (int i = 2; i >= 0; --i) cart += std::string(HexText(aps.cart >> (8 * i) & 0xFF, 2).view()) + (i ? " " : "");
    for (int i = 7; i >= 0; --i) {
      crcs += std::string(HexText(static_cast<uint32_t>(aps.crcs >> (8 * i) & 0xFF), 2).view()) + (i ? " " : "");
    }
    return Sentence(
               "; the APS-N64 patch, made on a ROM in the %s byte order, is for the N64 ROM whose cart ID and "
               "country are %s and whose header CRCs are %s, as %s's are; nothing else of the ROM is checked",
               {aps.image == 1 ? "z64" : "v64", cart, crcs, file}) +
           kLineEnd;
  }
  std::string head = Sentence(
                         "; an APS-N64 patch of the simple kind names no file: the old bytes below are %s's own, so "
                         "a check of this script on %s cannot show that it is the wrong file",
                         {file, file}) +
                     kLineEnd;
  const PatchFacts::Unchecked& counts = facts.unchecked;
  if (counts.written > 0) {
    head +=
        Sentence("; %s of the %s bytes that the patch writes held that value already", {counts.held, counts.written}) +
        kLineEnd;
  }
  return head;
}
