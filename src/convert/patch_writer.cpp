// Writing an IPS, UPS or BPS patch of the bytes a script changes in one file.
#include "convert/patch_writer.h"

#include <algorithm>

#include "convert/varint.h"
#include "text/crc32.h"

namespace {

// A record at this offset would read as the IPS end marker "EOF".
constexpr uint32_t kIpsEofOffset = 0x454F46;
constexpr uint32_t kIpsLongest = 0xFFFF;
// A record's header: offset and length. A run record adds a count and its value.
constexpr uint64_t kIpsHeader = 5;
constexpr uint64_t kIpsRunRecord = 8;

void PutBigEndian(std::string& out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The bytes the patch makes: the file's, but where a change says otherwise.
struct Target {
  const WholeFile& file;
  const std::vector<ByteChange>& changes;

  // The change at `at`, or null.
  const ByteChange* change(uint64_t at) const {
    auto found = std::lower_bound(changes.begin(), changes.end(), at,
                                  [](const ByteChange& c, uint64_t offset) { return c.offset < offset; });
    return found != changes.end() && found->offset == at ? &*found : nullptr;
  }
  unsigned char operator[](uint64_t at) const {
    const ByteChange* c = change(at);
    return c != nullptr ? c->now : file.bytes[at];
  }
  unsigned char before(uint64_t at) const {
    const ByteChange* c = change(at);
    return c != nullptr ? c->before : file.bytes[at];
  }
  void append(std::string& out, uint64_t start, uint64_t end) const {
    for (uint64_t at = start; at < end; ++at) out += static_cast<char>((*this)[at]);
  }
};

// The runs of changed bytes, [start, end) each, as the writers group them.
struct Run {
  uint64_t start;
  uint64_t end;
};

// Consecutive changes in one run; with `bridge`, a gap of fewer unchanged bytes is taken into
// the run as well (IPS: it costs less than a record's header).
std::vector<Run> RunsOf(const std::vector<ByteChange>& changes, uint64_t bridge) {
  std::vector<Run> runs;
  for (const ByteChange& c : changes) {
    if (!runs.empty() && c.offset <= runs.back().end + bridge) {
      runs.back().end = uint64_t{c.offset} + 1;
    } else {
      runs.push_back({c.offset, uint64_t{c.offset} + 1});
    }
  }
  return runs;
}

// One IPS record: `length` bytes of the target from `start`, or, for a run, `length` times the
// target's byte at `start`.
struct IpsRecord {
  uint64_t start;
  uint64_t length;
  bool run;

  uint64_t end() const { return start + length; }
};

// [start, end) as records of bytes (or of one run), none longer than a record can be.
void AddIpsRecords(std::vector<IpsRecord>& records, uint64_t start, uint64_t end, bool run) {
  for (; start < end; start += kIpsLongest) {
    records.push_back({start, end - start < kIpsLongest ? end - start : kIpsLongest, run});
  }
}

// One run of the target as records: the stretches of one value where a run record is shorter
// than the bytes and the headers they cost, the rest as bytes.
void AddIpsRun(std::vector<IpsRecord>& records, const Target& target, const Run& run) {
  uint64_t literal = run.start;
  for (uint64_t at = run.start; at < run.end;) {
    uint64_t same = at + 1;
    while (same < run.end && target[same] == target[at]) ++same;
    // Kept in one record of bytes, the stretch costs its length and that record's header; as a
    // run record, 8 bytes, and a header of their own for the bytes before it and after it.
    uint64_t bytesCost = (same - at) + kIpsHeader;
    uint64_t runCost = kIpsRunRecord + (at > literal ? kIpsHeader : 0) + (same < run.end ? kIpsHeader : 0);
    if (runCost < bytesCost) {
      AddIpsRecords(records, literal, at, false);
      AddIpsRecords(records, at, same, true);
      literal = same;
    }
    at = same;
  }
  AddIpsRecords(records, literal, run.end, false);
}

// No record may begin at the offset that reads as "EOF". The one that would is moved by a byte,
// so that no offset is written by two records: it starts a byte earlier where no record writes
// that byte, or takes its first byte from the record before it, or gives that record's last one
// to it, or, where both are runs or full, the two bytes become a record of their own.
void AvoidEofOffset(std::vector<IpsRecord>& records, const Target& target) {
  auto at = std::find_if(records.begin(), records.end(), [](const IpsRecord& r) { return r.start == kIpsEofOffset; });
  if (at == records.end()) return;
  size_t i = static_cast<size_t>(at - records.begin());
  IpsRecord& record = records[i];
  bool joined = i > 0 && records[i - 1].end() == kIpsEofOffset;
  if (!joined) {
    // The byte before it is the file's own, written again with its own value.
    if (record.run && target[kIpsEofOffset - 1] != target[kIpsEofOffset]) {
      record.start += 1;
      record.length -= 1;
      records.insert(records.begin() + static_cast<ptrdiff_t>(i), {kIpsEofOffset - 1, 2, false});
    } else {
      record.start -= 1;
      record.length += 1;
    }
  } else if (IpsRecord& before = records[i - 1]; !before.run && before.length < kIpsLongest) {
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
  // A record grown past the longest is split; its second part begins well past the offset.
  for (size_t k = i > 0 ? i - 1 : 0; k < records.size() && k <= i + 1; ++k) {
    if (records[k].length > kIpsLongest) {
      IpsRecord rest = {records[k].start + kIpsLongest, records[k].length - kIpsLongest, records[k].run};
      records[k].length = kIpsLongest;
      records.insert(records.begin() + static_cast<ptrdiff_t>(k) + 1, rest);
    }
  }
  records.erase(std::remove_if(records.begin(), records.end(), [](const IpsRecord& r) { return r.length == 0; }),
                records.end());
}

void PutIpsRecord(std::string& out, const Target& target, const IpsRecord& record) {
  PutBigEndian(out, static_cast<uint32_t>(record.start), 3);
  if (record.run) {
    PutBigEndian(out, 0, 2);
    PutBigEndian(out, static_cast<uint32_t>(record.length), 2);
    out += static_cast<char>(target[record.start]);
    return;
  }
  PutBigEndian(out, static_cast<uint32_t>(record.length), 2);
  target.append(out, record.start, record.end());
}

std::string Ips(const Target& target) {
  std::vector<IpsRecord> records;
  for (const Run& run : RunsOf(target.changes, kIpsHeader - 1)) AddIpsRun(records, target, run);
  AvoidEofOffset(records, target);
  std::string out = "PATCH";
  for (const IpsRecord& record : records) PutIpsRecord(out, target, record);
  return out + "EOF";
}

std::string Ups(const Target& target) {
  std::string out = "UPS1";
  PutVarint(out, target.file.size);
  PutVarint(out, target.file.size);
  uint64_t position = 0;
  for (const Run& run : RunsOf(target.changes, 0)) {
    PutVarint(out, run.start - position);
    for (uint64_t at = run.start; at < run.end; ++at) out += static_cast<char>(target.before(at) ^ target[at]);
    // The closing zero leaves the byte after the run as it is.
    out += '\0';
    position = run.end + 1;
  }
  return out;
}

void PutAction(std::string& out, int kind, uint64_t length) { PutVarint(out, (length - 1) << 2 | uint64_t(kind)); }

std::string Bps(const Target& target) {
  uint64_t size = target.file.size;
  constexpr int kSourceRead = 0;
  constexpr int kTargetRead = 1;
  std::string out = "BPS1";
  PutVarint(out, size);
  PutVarint(out, size);
  PutVarint(out, 0);  // no metadata
  uint64_t position = 0;
  for (const Run& run : RunsOf(target.changes, 0)) {
    if (run.start > position) PutAction(out, kSourceRead, run.start - position);
    PutAction(out, kTargetRead, run.end - run.start);
    target.append(out, run.start, run.end);
    position = run.end;
  }
  if (position < size) PutAction(out, kSourceRead, size - position);
  return out;
}

}  // namespace

std::string WritePatch(PatchFormat format, const WholeFile& file, const std::vector<ByteChange>& changes) {
  Target target{file, changes};
  if (format == PatchFormat::ips) return Ips(target);
  std::string out = format == PatchFormat::ups ? Ups(target) : Bps(target);
  uint32_t crc = FileCrc(file);
  PutLittleEndian32(out, crc);
  PutLittleEndian32(out, CrcAfter(file.size, crc, changes));
  PutLittleEndian32(out, Crc32(0, out.data(), out.size()));
  return out;
}
