// Reading an IPS, UPS or BPS patch: its checks, and the bytes it changes in its file.
#include "convert/patch_reader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "convert/varint.h"
#include "text/crc32.h"
#include "text/text_helpers.h"

namespace {

constexpr char kIpsMagic[] = "PATCH";
constexpr char kUpsMagic[] = "UPS1";
constexpr char kBpsMagic[] = "BPS1";
constexpr char kIpsEnd[] = "EOF";
// Three CRC-32s of four bytes end a UPS or BPS patch.
constexpr size_t kChecksums = 12;

constexpr char kNoPatch[] = " is no IPS, UPS or BPS patch: it begins with neither PATCH, UPS1 nor BPS1";
constexpr char kDamaged[] = " is damaged: ";
constexpr char kAtByte[] = " at byte ";
constexpr char kTooShort[] = "it is too short";
constexpr char kEndsInNumber[] = "it ends inside a number";
constexpr char kTooLarge[] = "a number does not fit in 64 bits";
constexpr char kNoEof[] = "it ends before its EOF marker";
constexpr char kRecordPastEnd[] = "a record runs past the patch's end";
constexpr char kZeroRun[] = "a run record has a count of 0";
constexpr char kAfterEof[] = "the bytes after the EOF marker are no size";
constexpr char kOwnCrc[] = "its own CRC-32 is ";
constexpr char kBytesGive[] = ", but its bytes give ";
constexpr char kHunkPastEnd[] = "a hunk reaches past the end of the file";
constexpr char kHunkUnclosed[] = "a hunk has no closing zero";
constexpr char kMetadataPastEnd[] = "the metadata runs past the patch's end";
constexpr char kWritesPastEnd[] = "an action writes past the end of the target";
constexpr char kReadPastEnd[] = "a TargetRead runs past the patch's end";
constexpr char kOutsideSource[] = "an action reads outside the source";
constexpr char kOutsideTarget[] = "a TargetCopy reads outside the target written so far";
constexpr char kTargetShort[] = "the actions end before the target is whole";
constexpr char kResultCrc[] = "the file it makes has CRC-32 ";
constexpr char kPromised[] = ", not the ";
constexpr char kItPromises[] = " it promises";
constexpr char kForAnother[] = " is for another file: it expects ";
constexpr char kBytesWithCrc[] = " bytes with CRC-32 ";
constexpr char kHas[] = " has ";
constexpr char kSizeChange[] = " would make ";
constexpr char kInsteadOf[] = " bytes long instead of ";
constexpr char kNoScriptCan[] = ": a patch script cannot change the size of a file";

// One reading of a patch: its bytes, the file, the bytes it changes, and the first problem.
struct Reading {
  const unsigned char* bytes;
  size_t size;
  const WholeFile& file;
  const PatchNames& names;
  std::vector<ByteChange>& changes;
  std::string problem;

  bool damaged(std::string_view what, uint64_t at) {
    problem = names.patch + kDamaged + std::string(what) + kAtByte + std::to_string(at);
    return false;
  }
  bool number(size_t& at, uint64_t& n, size_t end) {
    size_t start = at;
    VarintResult result = GetVarint(bytes, end, at, n);
    if (result == VarintResult::endsInside) return damaged(kEndsInNumber, start);
    if (result == VarintResult::tooLarge) return damaged(kTooLarge, start);
    return true;
  }
  bool sizeChange(uint64_t made) {
    problem = names.patch + kSizeChange + names.file + " " + std::to_string(made) + kInsteadOf +
              std::to_string(file.size) + kNoScriptCan;
    return false;
  }
  // The pages below this offset have been given back.
  uint64_t forgotten = 0;

  // The target's byte at `at`, written from start to end: kept only where it differs from the
  // file. The file's pages well behind the byte are given back, so that memory follows the
  // changes and not the file. False where the file holds that byte already.
  bool put(uint64_t at, unsigned char byte) {
    unsigned char before = file.bytes[at];
    if (before != byte) changes.push_back({static_cast<uint32_t>(at), before, byte});
    constexpr uint64_t kWindow = uint64_t{1} << 20;
    if (at >= forgotten + 2 * kWindow) {
      ForgetPages(file, forgotten, at - kWindow - forgotten);
      forgotten = at - kWindow;
    }
    return before != byte;
  }
  // The target's byte at `at`, which is written already.
  unsigned char target(uint64_t at) const {
    auto found = std::lower_bound(changes.begin(), changes.end(), at,
                                  [](const ByteChange& c, uint64_t offset) { return c.offset < offset; });
    return found != changes.end() && found->offset == at ? found->now : file.bytes[at];
  }
};

uint32_t LittleEndian32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

uint32_t BigEndian(const unsigned char* at, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | at[i];
  return value;
}

bool StartsWith(const Reading& r, std::string_view magic) {
  return r.size >= magic.size() && std::memcmp(r.bytes, magic.data(), magic.size()) == 0;
}

// --- IPS: records of bytes or runs, a later one winning; no check of any kind --------------

struct IpsRecord {
  uint32_t offset;
  uint32_t length;
  const unsigned char* data;  // null for a run
  unsigned char value;
};

// The stretch [start, end) of the file that record `record` writes and no later record
// writes again.
struct IpsPiece {
  uint64_t start;
  uint64_t end;
  size_t record;
};

// What the records leave in the file's bytes, in pieces ascending by offset: a later record wins
// where records overlap, so they are taken from the last back, and each keeps only the bytes
// that no later one covers. The stretches covered so far are kept merged, so the time follows
// the records and the file, never the bytes that records write again and again.
std::vector<IpsPiece> LastWrites(const std::vector<IpsRecord>& records, uint64_t size) {
  std::map<uint64_t, uint64_t> covered;  // start to end, apart from each other
  std::vector<IpsPiece> pieces;
  for (size_t i = records.size(); i-- > 0;) {
    uint64_t start = records[i].offset;
    uint64_t end = std::min<uint64_t>(start + records[i].length, size);
    if (start >= end) continue;
    auto it = covered.upper_bound(start);
    if (it != covered.begin() && std::prev(it)->second >= start) --it;
    uint64_t from = start;
    uint64_t mergedStart = start;
    uint64_t mergedEnd = end;
    for (; it != covered.end() && it->first <= end; it = covered.erase(it)) {
      if (it->first > from) pieces.push_back({from, it->first, i});
      from = std::max(from, it->second);
      mergedStart = std::min(mergedStart, it->first);
      mergedEnd = std::max(mergedEnd, it->second);
    }
    if (from < end) pieces.push_back({from, end, i});
    covered[mergedStart] = mergedEnd;
  }
  std::sort(pieces.begin(), pieces.end(), [](const IpsPiece& a, const IpsPiece& b) { return a.start < b.start; });
  return pieces;
}

bool ApplyIps(Reading& r, PatchFacts& facts) {
  size_t at = sizeof kIpsMagic - 1;
  uint64_t end = r.file.size;
  // The records are checked whole before any is applied.
  std::vector<IpsRecord> records;
  for (;;) {
    if (r.size - at < 3) return r.damaged(kNoEof, r.size);
    if (std::memcmp(r.bytes + at, kIpsEnd, 3) == 0) break;
    size_t start = at;
    if (r.size - at < 5) return r.damaged(kRecordPastEnd, start);
    IpsRecord record{BigEndian(r.bytes + at, 3), BigEndian(r.bytes + at + 3, 2), nullptr, 0};
    at += 5;
    if (record.length == 0) {
      if (r.size - at < 3) return r.damaged(kRecordPastEnd, start);
      record.length = BigEndian(r.bytes + at, 2);
      record.value = r.bytes[at + 2];
      if (record.length == 0) return r.damaged(kZeroRun, start);
      at += 3;
    } else {
      if (r.size - at < record.length) return r.damaged(kRecordPastEnd, start);
      record.data = r.bytes + at;
      at += record.length;
    }
    if (uint64_t last = uint64_t{record.offset} + record.length; last > end) end = last;
    records.push_back(record);
  }
  at += 3;
  // A common extension: the size the output is cut (or grown) to, after the EOF marker.
  if (r.size - at == 3) {
    end = BigEndian(r.bytes + at, 3);
  } else if (r.size != at) {
    return r.damaged(kAfterEof, at);
  }
  if (end != r.file.size) return r.sizeChange(end);
  // Bytes past the end are cut off again by the size after EOF.
  for (const IpsPiece& piece : LastWrites(records, r.file.size)) {
    const IpsRecord& record = records[piece.record];
    for (uint64_t p = piece.start; p < piece.end; ++p) {
      if (!r.put(p, record.data ? record.data[p - record.offset] : record.value)) ++facts.held;
    }
    facts.written += piece.end - piece.start;
  }
  return true;
}

// --- UPS and BPS: sizes and CRC-32s --------------------------------------------------------

// A UPS or BPS patch: long enough for its magic, `numbers` numbers of a byte at least and the
// three CRC-32s, and its own CRC-32 (over every byte before it) right, which is checked before
// anything else. Then `at` is past the magic, and `end` where the CRC-32s begin.
bool Sealed(Reading& r, size_t magic, size_t numbers, size_t& at, size_t& end) {
  at = magic;
  if (r.size < at + numbers + kChecksums) return r.damaged(kTooShort, r.size);
  end = r.size - kChecksums;
  uint32_t stored = LittleEndian32(r.bytes + r.size - 4);
  uint32_t computed = Crc32(0, r.bytes, r.size - 4);
  if (stored == computed) return true;
  return r.damaged(kOwnCrc + CrcText(stored) + kBytesGive + CrcText(computed), r.size - 4);
}

bool IsFileFor(Reading& r, uint64_t size, uint32_t crc, uint32_t fileCrc) {
  if (r.file.size == size && fileCrc == crc) return true;
  r.problem = r.names.patch + kForAnother + std::to_string(size) + kBytesWithCrc + CrcText(crc) + "; " + r.names.file +
              kHas + std::to_string(r.file.size) + kBytesWithCrc + CrcText(fileCrc);
  return false;
}

bool MadeWhatItPromises(Reading& r, uint32_t fileCrc, uint32_t promised) {
  uint32_t made = CrcAfter(r.file.size, fileCrc, r.changes);
  if (made == promised) return true;
  return r.damaged(kResultCrc + CrcText(made) + kPromised + CrcText(promised) + kItPromises, r.size - 8);
}

bool ApplyUps(Reading& r, PatchFacts& facts) {
  size_t at;
  size_t end;
  if (!Sealed(r, sizeof kUpsMagic - 1, 2, at, end)) return false;
  uint64_t inputSize;
  uint64_t outputSize;
  if (!r.number(at, inputSize, end) || !r.number(at, outputSize, end)) return false;
  uint32_t inputCrc = LittleEndian32(r.bytes + end);
  uint32_t outputCrc = LittleEndian32(r.bytes + end + 4);
  uint32_t fileCrc = FileCrc(r.file);
  // XOR works both ways: given the file it makes, the patch gives back the one it was made from.
  facts.backwards =
      !(r.file.size == inputSize && fileCrc == inputCrc) && r.file.size == outputSize && fileCrc == outputCrc;
  facts.expectedSize = facts.backwards ? outputSize : inputSize;
  facts.expectedCrc = facts.backwards ? outputCrc : inputCrc;
  if (!IsFileFor(r, facts.expectedSize, facts.expectedCrc, fileCrc)) return false;
  if (inputSize != outputSize) return r.sizeChange(facts.backwards ? inputSize : outputSize);
  uint64_t position = 0;
  while (at < end) {
    uint64_t skip;
    size_t start = at;
    if (!r.number(at, skip, end)) return false;
    if (position > r.file.size || skip > r.file.size - position) return r.damaged(kHunkPastEnd, start);
    position += skip;
    for (;;) {
      if (at >= end) return r.damaged(kHunkUnclosed, start);
      unsigned char x = r.bytes[at++];
      // The closing zero leaves its byte as it is, and moves on past it; at the file's end it
      // leaves none.
      if (x != 0 && position >= r.file.size) return r.damaged(kHunkPastEnd, at - 1);
      if (x != 0) r.put(position, static_cast<unsigned char>(r.file.bytes[position] ^ x));
      ++position;
      if (x == 0) break;
    }
  }
  return MadeWhatItPromises(r, fileCrc, facts.backwards ? inputCrc : outputCrc);
}

bool ApplyBps(Reading& r, PatchFacts& facts) {
  size_t at;
  size_t end;
  if (!Sealed(r, sizeof kBpsMagic - 1, 3, at, end)) return false;
  uint64_t sourceSize;
  uint64_t targetSize;
  uint64_t metadata;
  if (!r.number(at, sourceSize, end) || !r.number(at, targetSize, end) || !r.number(at, metadata, end)) return false;
  if (metadata > end - at) return r.damaged(kMetadataPastEnd, at);
  at += metadata;
  facts.metadata = metadata;
  facts.expectedSize = sourceSize;
  facts.expectedCrc = LittleEndian32(r.bytes + end);
  uint32_t fileCrc = FileCrc(r.file);
  if (!IsFileFor(r, sourceSize, facts.expectedCrc, fileCrc)) return false;
  if (sourceSize != targetSize) return r.sizeChange(targetSize);
  const unsigned char* source = r.file.bytes;
  uint64_t written = 0;
  uint64_t sourceCursor = 0;
  uint64_t targetCursor = 0;
  while (at < end) {
    size_t start = at;
    uint64_t action;
    if (!r.number(at, action, end)) return false;
    uint64_t length = (action >> 2) + 1;
    if (length > targetSize - written) return r.damaged(kWritesPastEnd, start);
    switch (action & 3) {
      case 0:  // SourceRead: the target keeps the file's bytes there.
        if (written + length > sourceSize) return r.damaged(kOutsideSource, start);
        break;
      case 1:  // TargetRead
        if (length > end - at) return r.damaged(kReadPastEnd, start);
        for (uint64_t i = 0; i < length; ++i) r.put(written + i, r.bytes[at + i]);
        at += length;
        break;
      default: {  // SourceCopy, TargetCopy: a signed move of their cursor first.
        bool fromTarget = (action & 3) == 3;
        uint64_t move;
        if (!r.number(at, move, end)) return false;
        uint64_t& cursor = fromTarget ? targetCursor : sourceCursor;
        uint64_t distance = move >> 1;
        bool back = (move & 1) != 0;
        if (back ? distance > cursor : distance > UINT64_MAX - cursor) {
          return r.damaged(fromTarget ? kOutsideTarget : kOutsideSource, start);
        }
        cursor = back ? cursor - distance : cursor + distance;
        if (!fromTarget && (cursor > sourceSize || length > sourceSize - cursor))
          return r.damaged(kOutsideSource, start);
        // Byte by byte: a copy from just behind the end of what is written repeats it.
        if (fromTarget && cursor >= written) return r.damaged(kOutsideTarget, start);
        for (uint64_t i = 0; i < length; ++i)
          r.put(written + i, fromTarget ? r.target(cursor + i) : source[cursor + i]);
        cursor += length;
      }
    }
    written += length;
  }
  if (written != targetSize) return r.damaged(kTargetShort, end);
  return MadeWhatItPromises(r, fileCrc, LittleEndian32(r.bytes + end + 4));
}

}  // namespace

const char* FormatName(PatchFormat format) {
  switch (format) {
    case PatchFormat::ips:
      return "IPS";
    case PatchFormat::ups:
      return "UPS";
    default:
      return "BPS";
  }
}

uint32_t FileCrc(const WholeFile& file) {
  constexpr uint64_t kStep = uint64_t{1} << 20;
  uint32_t crc = 0;
  ReadInOrder(file, true);
  for (uint64_t at = 0; at < file.size; at += kStep) {
    uint64_t length = file.size - at < kStep ? file.size - at : kStep;
    crc = Crc32(crc, file.bytes + at, length);
    ForgetPages(file, at, length);
  }
  // Everything else reads the file only where a patch changes it.
  ReadInOrder(file, false);
  return crc;
}

uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes) {
  std::vector<CrcChange> xors;
  xors.reserve(changes.size());
  for (const ByteChange& c : changes) xors.push_back({c.offset, static_cast<uint8_t>(c.before ^ c.now)});
  return Crc32Changed(fileCrc, size, xors.data(), xors.size());
}

std::string ApplyPatch(std::string_view patch, const WholeFile& file, const PatchNames& names, PatchFacts& facts,
                       std::vector<ByteChange>& changes) {
  changes.clear();
  Reading r{reinterpret_cast<const unsigned char*>(patch.data()), patch.size(), file, names, changes, {}};
  if (StartsWith(r, kIpsMagic)) {
    facts.format = PatchFormat::ips;
    ApplyIps(r, facts);
  } else if (StartsWith(r, kUpsMagic)) {
    facts.format = PatchFormat::ups;
    ApplyUps(r, facts);
  } else if (StartsWith(r, kBpsMagic)) {
    facts.format = PatchFormat::bps;
    ApplyBps(r, facts);
  } else {
    r.problem = names.patch + kNoPatch;
  }
  return r.problem;
}

std::string CrcText(uint32_t crc) { return std::string(HexText(crc, 8).view()); }
