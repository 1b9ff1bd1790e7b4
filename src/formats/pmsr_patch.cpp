// PMSR: records of bytes for one file only, which the patch knows by its size and CRC-32; the
// result is that file, grown with zeros to at least its size and as far as the records reach.
#include <algorithm>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

// The one file every PMSR patch is for.
constexpr FileSum kPmsrBase = {41943040, 0xA7F5CD7E};

// The records the patch counts after its magic, and the size of what they make; false with the
// damage and the byte of it where they are not whole. Bytes after the last counted record are
// not read.
bool PmsrRecords(std::span<const uint8_t> patch, std::vector<PatchRecord>& records, uint64_t& end, Damage& damage,
                 size_t& at) {
  PatchCursor cursor = PatchCursor::over(patch);
  cursor.skip(FormatRow(PatchFormat::pmsr).magic.size());
  uint32_t count;
  damage = Damage::tooShort;
  at = cursor.end;
  if (!cursor.bigEndian(4, count)) return false;
  records.clear();
  end = kPmsrBase.size;
  damage = Damage::ipsRecordPastEnd;
  for (uint32_t i = 0; i < count; ++i) {
    at = cursor.at;
    uint32_t offset;
    uint32_t length;
    std::span<const uint8_t> data;
    if (!cursor.bigEndian(4, offset) || !cursor.bigEndian(4, length) || !cursor.piece(length, data)) return false;
    records.push_back({.offset = offset, .length = length, .data = data.data()});
    end = std::max(end, records.back().end());
  }
  return true;
}

}  // namespace

bool ReadPmsr(Reading& reading) {
  std::vector<PatchRecord> records;
  uint64_t end;
  Damage damage;
  size_t at;
  if (!PmsrRecords(reading.cursor.bytes, records, end, damage, at)) return reading.damaged(damage, at);
  PatchFacts& facts = reading.facts;
  facts.fileCrc = SourceCrc(reading.file);
  facts.fileCrcRead = true;
  if (reading.size() != kPmsrBase.size || (facts.fileCrc != kPmsrBase.crc && !reading.regardless)) {
    return reading.forAnotherFile(kPmsrBase, facts.fileCrc);
  }
  if (!reading.sizeDiffers(end)) return false;
  facts.targetSize = end;
  return WriteRecords(reading, records, end);
}

bool PmsrMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts&) {
  std::vector<PatchRecord> records;
  uint64_t end;
  Damage damage;
  size_t at;
  return PmsrRecords(patch, records, end, damage, at) && RecordsHeld(records, file, end);
}

std::string DescribePmsr(const PatchFacts& facts, std::string_view file) {
  std::string head = Sentence("; a PMSR patch is for one file only, of %s bytes with CRC-32 %s, and %s is that file",
                              {kPmsrBase.size, CrcText(kPmsrBase.crc), file}) +
                     kLineEnd;
  return head + DescribeHeld(facts);
}
