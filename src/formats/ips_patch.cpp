// IPS: records of bytes or runs at three-byte offsets, a later one winning where they overlap,
// an end marker and perhaps a size; no checksum, no old byte, nothing that names a file. IPS32 is
// the same with four-byte offsets and its own end marker, and the other formats of records write
// theirs here too.
#include <algorithm>
#include <iterator>
#include <queue>
#include <utility>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

// Where the two layouts differ: an offset's bytes, the end marker, and whether a size may follow
// it (IPS32 has none: what follows its marker is not read).
struct IpsLayout {
  int offsetBytes;
  std::string_view end;
  bool sizeAfterEnd;
  Damage endMissing;
};
constexpr IpsLayout kIpsLayout = {3, "EOF", true, Damage::ipsNoEof};
constexpr IpsLayout kIps32Layout = {4, "EEOF", false, Damage::ips32NoEeof};
constexpr std::string_view kIpsEnd = kIpsLayout.end;
// The last offset a record can begin at, and the largest size after the end marker.
constexpr uint64_t kIpsLastOffset = 0xFFFFFF;
// A record at this offset would read as the end marker.
constexpr uint32_t kIpsEofOffset = 0x454F46;
constexpr uint32_t kIpsLongest = 0xFFFF;
// A record's header: offset and length. A run record adds a count and its value.
constexpr uint64_t kIpsHeader = 5;
constexpr uint64_t kIpsRunRecord = 8;

// --- Reading ---------------------------------------------------------------------------------

// The stretch [start, end) of the file that record `record` writes and no later record writes
// again.
struct Piece {
  uint64_t start;
  uint64_t end;
  size_t record;
};

// What records that overlap leave in the file's bytes, in pieces ascending by offset: where
// records overlap, the latest wins. The records are swept by offset with the ones that cover the
// point kept by their order, so the time follows the records and the file, never the bytes that
// records write again and again.
std::vector<Piece> LastWrites(const std::vector<PatchRecord>& records, uint64_t size) {
  std::vector<Piece> spans;
  std::vector<uint64_t> points;
  for (size_t i = 0; i < records.size(); ++i) {
    uint64_t start = records[i].offset;
    uint64_t end = std::min<uint64_t>(start + records[i].length, size);
    if (start >= end) continue;
    spans.push_back({start, end, i});
    points.push_back(start);
    points.push_back(end);
  }
  std::sort(spans.begin(), spans.end(), [](const Piece& a, const Piece& b) { return a.start < b.start; });
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // The records that cover the point, the latest on top; one that has ended leaves once on top.
  std::priority_queue<std::pair<size_t, uint64_t>> covering;
  std::vector<Piece> pieces;
  size_t next = 0;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    uint64_t at = points[k];
    for (; next < spans.size() && spans[next].start == at; ++next) covering.push({spans[next].record, spans[next].end});
    while (!covering.empty() && covering.top().second <= at) covering.pop();
    if (covering.empty()) continue;
    size_t winner = covering.top().first;
    if (!pieces.empty() && pieces.back().record == winner && pieces.back().end == at) {
      pieces.back().end = points[k + 1];
    } else {
      pieces.push_back({at, points[k + 1], winner});
    }
  }
  return pieces;
}

// One record at the cursor, checked whole; where it is not, the damage.
bool TakeRecord(PatchCursor& cursor, const IpsLayout& layout, PatchRecord& record, Damage& damage) {
  uint32_t offset;
  uint32_t length;
  damage = Damage::ipsRecordPastEnd;
  if (!cursor.bigEndian(layout.offsetBytes, offset) || !cursor.bigEndian(2, length)) return false;
  record = {.offset = offset, .length = length, .data = nullptr, .value = 0};
  if (length != 0) {
    std::span<const uint8_t> data;
    if (!cursor.piece(length, data)) return false;
    record.data = data.data();
    return true;
  }
  uint32_t count;
  if (!cursor.bigEndian(2, count) || !cursor.byte(record.value)) return false;
  record.length = count;
  damage = Damage::ipsZeroRun;
  return count != 0;
}

bool ReadRecord(Reading& reading, const IpsLayout& layout, PatchRecord& record) {
  size_t start = reading.cursor.at;
  Damage damage;
  if (!TakeRecord(reading.cursor, layout, record, damage)) {
    reading.cursor.at = start;
    return reading.damaged(damage, start);
  }
  return true;
}

// --- Writing ---------------------------------------------------------------------------------

// NEW's bytes as the records write them.
struct NewBytes {
  const PatchSource& old;
  const NewFile& now;

  unsigned char operator[](uint64_t at) const {
    if (now.changes == nullptr) return now.bytes[static_cast<size_t>(at)];
    uint8_t byte;
    now.read(old, at, 1, &byte);
    return byte;
  }
  void append(std::string& out, uint64_t start, uint64_t end) const {
    for (uint64_t at = start; at < end; ++at) out += static_cast<char>((*this)[at]);
  }
};

// One record to write: `length` bytes of the result from `start`, or, for a run, `length` times
// the result's byte at `start`.
struct Written {
  uint64_t start;
  uint64_t length;
  bool run;

  uint64_t end() const { return start + length; }
};

// [start, end) as records of bytes (or of one run), none longer than a record can be.
void AddRecords(std::vector<Written>& records, uint64_t start, uint64_t end, bool run) {
  for (; start < end; start += kIpsLongest) {
    records.push_back({start, end - start < kIpsLongest ? end - start : kIpsLongest, run});
  }
}

// One run of changes as records: the stretches of one value where a run record is shorter than
// the bytes and the headers they cost, the rest as bytes.
void AddRun(std::vector<Written>& records, const NewBytes& result, const ChangeRun& run) {
  uint64_t literal = run.start;
  for (uint64_t at = run.start; at < run.end;) {
    uint64_t same = at + 1;
    while (same < run.end && result[same] == result[at]) ++same;
    // Kept in one record of bytes, the stretch costs its length and that record's header; as a
    // run record, 8 bytes, and a header of their own for the bytes before it and after it.
    uint64_t bytesCost = (same - at) + kIpsHeader;
    uint64_t runCost = kIpsRunRecord + (at > literal ? kIpsHeader : 0) + (same < run.end ? kIpsHeader : 0);
    if (runCost < bytesCost) {
      AddRecords(records, literal, at, false);
      AddRecords(records, at, same, true);
      literal = same;
    }
    at = same;
  }
  AddRecords(records, literal, run.end, false);
}

// The records around `i` that a move made longer than a record can be are split, their second
// part beginning well past the EOF offset; a record a move left empty goes.
void SplitGrown(std::vector<Written>& records, size_t i) {
  for (size_t k = i > 0 ? i - 1 : 0; k < records.size() && k <= i + 1; ++k) {
    if (records[k].length > kIpsLongest) {
      Written rest = {records[k].start + kIpsLongest, records[k].length - kIpsLongest, records[k].run};
      records[k].length = kIpsLongest;
      records.insert(records.begin() + static_cast<ptrdiff_t>(k) + 1, rest);
    }
  }
  records.erase(std::remove_if(records.begin(), records.end(), [](const Written& r) { return r.length == 0; }),
                records.end());
}

// No record may begin at the offset that reads as "EOF". The one that would is moved by a byte,
// so that no offset is written by two records: it starts a byte earlier where no record writes
// that byte, or takes its first byte from the record before it, or gives that record's last one
// to it, or, where both are runs or full, the two bytes become a record of their own.
void AvoidEofOffset(std::vector<Written>& records, const NewBytes& result) {
  auto at = std::find_if(records.begin(), records.end(), [](const Written& r) { return r.start == kIpsEofOffset; });
  if (at == records.end()) return;
  size_t i = static_cast<size_t>(at - records.begin());
  Written& record = records[i];
  bool joined = i > 0 && records[i - 1].end() == kIpsEofOffset;
  if (!joined) {
    // The byte before it is the file's own, written again with its own value.
    if (record.run && result[kIpsEofOffset - 1] != result[kIpsEofOffset]) {
      record.start += 1;
      record.length -= 1;
      records.insert(records.begin() + static_cast<ptrdiff_t>(i), {kIpsEofOffset - 1, 2, false});
    } else {
      record.start -= 1;
      record.length += 1;
    }
  } else if (Written& before = records[i - 1]; !before.run && before.length < kIpsLongest) {
    before.length += 1;
    record.start += 1;
    record.length -= 1;
  } else if (!record.run && record.length < kIpsLongest) {
    before.length -= 1;
    record.start -= 1;
    record.length += 1;
  } else {
    before.length -= 1;
    record.start += 1;
    record.length -= 1;
    records.insert(records.begin() + static_cast<ptrdiff_t>(i), {kIpsEofOffset - 1, 2, false});
  }
  SplitGrown(records, i);
}

void PutRecord(std::string& out, const NewBytes& result, const Written& record) {
  PutBigEndian(out, static_cast<uint32_t>(record.start), 3);
  if (record.run) {
    PutBigEndian(out, 0, 2);
    PutBigEndian(out, static_cast<uint32_t>(record.length), 2);
    out += static_cast<char>(result[record.start]);
    return;
  }
  PutBigEndian(out, static_cast<uint32_t>(record.length), 2);
  result.append(out, record.start, record.end());
}

// The byte the record writes at `p`.
unsigned char RecordByte(Reading& reading, const PatchRecord& record, uint64_t p) {
  if (record.copies) return reading.fileByte(record.from + (p - record.offset));
  return record.data != nullptr ? record.data[p - record.offset] : record.value;
}

// The bytes of `record` in [start, end) of the result; of them, those in the file count for the
// facts.
void Apply(Reading& reading, const PatchRecord& record, uint64_t start, uint64_t end) {
  if (start >= end) return;
  PatchFacts::Unchecked& counts = reading.facts.unchecked;
  reading.keepTo(start);
  if (record.copies) {
    reading.sink.fromSource(record.from + (start - record.offset), end - start);
  } else if (record.data != nullptr) {
    reading.sink.bytes(record.data + (start - record.offset), end - start);
  } else {
    uint8_t run[256];
    std::fill(std::begin(run), std::end(run), record.value);
    for (uint64_t at = start; at < end; at += sizeof run)
      reading.sink.bytes(run, std::min<uint64_t>(sizeof run, end - at));
  }
  for (uint64_t p = start; p < std::min(end, reading.size()); ++p) {
    if (reading.fileByte(p) == RecordByte(reading, record, p)) ++counts.held;
  }
  if (start < reading.size()) counts.written += std::min(end, reading.size()) - start;
}

// Every record, checked whole, before any is applied: the size of the output, and whether they
// lie in order, none over another (as most patches have them).
bool CheckRecords(Reading& reading, const IpsLayout& layout, uint64_t& end, bool& apart) {
  PatchCursor& cursor = reading.cursor;
  end = reading.size();
  apart = true;
  uint64_t last = 0;
  while (!cursor.lookingAt(layout.end)) {
    if (cursor.left() < layout.end.size()) return reading.damaged(layout.endMissing, cursor.end);
    PatchRecord record;
    if (!ReadRecord(reading, layout, record)) return false;
    if (record.offset < last) apart = false;
    last = record.end();
    end = std::max(end, last);
  }
  cursor.skip(layout.end.size());
  if (!layout.sizeAfterEnd) return true;
  // A common extension: the size the output is cut (or grown) to, after the end marker.
  if (uint32_t size; cursor.left() == 3 && cursor.bigEndian(3, size)) {
    end = size;
  } else if (!cursor.atEnd()) {
    return reading.damaged(Damage::ipsAfterEof, cursor.at);
  }
  return true;
}

bool ReadIpsAs(Reading& reading, const IpsLayout& layout) {
  reading.facts.unchecked.is = true;
  PatchCursor& cursor = reading.cursor;
  size_t first = cursor.at;
  uint64_t end;
  bool apart;
  if (!CheckRecords(reading, layout, end, apart)) return false;
  if (!reading.sizeDiffers(end)) return false;
  reading.facts.targetSize = end;
  // Read again, each record now known to be whole; bytes past the end are cut off again by the
  // size after the end marker.
  cursor.at = first;
  PatchRecord record;
  if (apart) {
    while (!cursor.lookingAt(layout.end) && ReadRecord(reading, layout, record)) {
      Apply(reading, record, std::min(record.offset, end), std::min(record.end(), end));
    }
    reading.keepTo(end);
    return reading.sink.error() == 0 || reading.writingFailed();
  }
  std::vector<PatchRecord> records;
  while (!cursor.lookingAt(layout.end) && ReadRecord(reading, layout, record)) records.push_back(record);
  return WriteRecords(reading, records, end);
}

}  // namespace

bool ReadIps(Reading& reading) { return ReadIpsAs(reading, kIpsLayout); }

bool ReadIps32(Reading& reading) { return ReadIpsAs(reading, kIps32Layout); }

bool IpsRecordsEnd(std::span<const uint8_t> patch, size_t& end) {
  PatchCursor cursor = PatchCursor::over(patch);
  if (!cursor.skip(FormatRow(PatchFormat::ips).magic.size())) return false;
  while (!cursor.lookingAt(kIpsEnd)) {
    PatchRecord record;
    Damage damage;
    if (cursor.left() < kIpsEnd.size() || !TakeRecord(cursor, kIpsLayout, record, damage)) return false;
  }
  end = cursor.at + kIpsEnd.size();
  return true;
}

bool RecordsHeld(const std::vector<PatchRecord>& records, const PatchSource& file, uint64_t end) {
  if (file.size() != end) return false;
  // Where records overlap, the file holds the latest one's bytes.
  for (const Piece& piece : LastWrites(records, end)) {
    const PatchRecord& record = records[piece.record];
    if (record.copies) continue;
    for (uint64_t at = piece.start; at < piece.end; ++at) {
      if (file.at(at) != (record.data != nullptr ? record.data[at - record.offset] : record.value)) return false;
    }
  }
  return true;
}

bool WriteRecords(Reading& reading, const std::vector<PatchRecord>& records, uint64_t end) {
  bool apart = true;
  uint64_t last = 0;
  for (const PatchRecord& record : records) {
    if (record.offset < last) apart = false;
    last = record.end();
  }
  if (apart) {
    for (const PatchRecord& record : records) {
      Apply(reading, record, std::min(record.offset, end), std::min(record.end(), end));
    }
  } else {
    for (const Piece& piece : LastWrites(records, end)) Apply(reading, records[piece.record], piece.start, piece.end);
  }
  reading.keepTo(end);
  return reading.sink.error() == 0 || reading.writingFailed();
}

std::vector<ChangeRun> DifferingRuns(const PatchSource& old, const NewFile& now, uint64_t joined) {
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  uint64_t size = now.size(old);
  std::vector<ChangeRun> runs;
  std::vector<uint8_t> block(kBlock);
  for (uint64_t start = 0; start < size; start += kBlock) {
    uint64_t count = std::min(kBlock, size - start);
    now.read(old, start, count, block.data());
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = start + i;
      uint8_t byte = block[static_cast<size_t>(i)];
      if (at < old.size() ? old.at(at) == byte : byte == 0) continue;
      if (!runs.empty() && at < runs.back().end + joined) {
        runs.back().end = at + 1;
      } else {
        runs.push_back({at, at + 1});
      }
    }
    now.pass(start, count);
    old.pass(start, std::min(count, start < old.size() ? old.size() - start : 0));
  }
  return runs;
}

// Records of the runs where NEW differs from OLD, run records where they are shorter, and after
// the end marker the size NEW has where the records leave another. IPS reaches 16 MiB: a change
// past it, or a size past it to cut or grow to, cannot be held. Without the size after the end
// marker (EBP), a NEW grown by zeros gets its last byte written, and a NEW shorter than OLD cannot
// be held.
std::string MakeIpsRecords(const PatchSource& old, const NewFile& now, bool sizeAfterEnd, std::string& patch) {
  NewBytes result{old, now};
  std::vector<Written> records;
  uint64_t end = old.size();
  for (const ChangeRun& run : DifferingRuns(old, now, kIpsHeader)) {
    if (run.start > kIpsLastOffset) return TellIpsTooFar(run.start);
    AddRun(records, result, run);
    end = std::max(end, run.end);
  }
  uint64_t size = now.size(old);
  if (!sizeAfterEnd && size < end) return TellCannotShrink(PatchFormat::ebp, old.size(), size);
  if (!sizeAfterEnd && size > end) {
    if (size - 1 > kIpsLastOffset) return TellIpsTooFar(size - 1);
    records.push_back({size - 1, 1, false});
    end = size;
  }
  AvoidEofOffset(records, result);
  // A run that begins in reach may go on past it, in records that begin beyond.
  for (const Written& record : records) {
    if (record.start > kIpsLastOffset) return TellIpsTooFar(record.start);
  }
  if (size != end && size > kIpsLastOffset) return TellIpsTooFar(size, size < old.size());
  patch = FormatRow(PatchFormat::ips).magic;
  for (const Written& record : records) PutRecord(patch, result, record);
  patch += kIpsEnd;
  if (size != end) PutBigEndian(patch, static_cast<uint32_t>(size), 3);
  return {};
}

std::string MakeIps(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  return MakeIpsRecords(old, now, true, patch);
}

std::string DescribeUnchecked(const PatchFacts& facts, std::string_view file, std::string_view kind) {
  std::string head = Sentence(
                         "; %s patch names no file and holds no old bytes: the old bytes below are %s's own, "
                         "so a check of this script on %s cannot show that it is the wrong file",
                         {kind, file, file}) +
                     kLineEnd;
  return head + DescribeHeld(facts);
}

std::string DescribeHeld(const PatchFacts& facts) {
  const PatchFacts::Unchecked& counts = facts.unchecked;
  if (counts.written == 0) return {};
  return Sentence("; %s of the %s bytes that the patch writes held that value already", {counts.held, counts.written}) +
         kLineEnd;
}

std::string DescribeIps(const PatchFacts& facts, std::string_view file) {
  return DescribeUnchecked(facts, file, "an IPS");
}

std::string DescribeIps32(const PatchFacts& facts, std::string_view file) {
  return DescribeUnchecked(facts, file, "an IPS32");
}
