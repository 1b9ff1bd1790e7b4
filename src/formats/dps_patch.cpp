// DPS: a header that names the size of the file the patch is for, then records until the
// patch's end, each of bytes or of a copy from that file, at offsets of the result. The format
// has no magic: a patch is known by its file's name.
#include <algorithm>

#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

// Name, author and version (64 bytes each), two bytes of flags and version, the original size.
constexpr size_t kDpsSizeAt = 194;
constexpr size_t kDpsHeader = 198;

enum DpsMode : uint8_t { kDpsCopy = 0, kDpsBytes = 1 };

// The size of the file the patch is for, its records, and the size of what they make of it;
// false with the damage and the byte of it where they are not whole.
bool DpsRecords(std::span<const uint8_t> patch, uint32_t& original, std::vector<PatchRecord>& records, uint64_t& end,
                Damage& damage, size_t& at) {
  PatchCursor cursor = PatchCursor::over(patch);
  damage = Damage::tooShort;
  at = cursor.end;
  if (!cursor.skip(kDpsSizeAt) || !cursor.littleEndian32(original)) return false;
  records.clear();
  end = original;
  while (!cursor.atEnd()) {
    at = cursor.at;
    uint8_t mode;
    uint32_t offset;
    uint32_t length;
    PatchRecord record;
    damage = Damage::ipsRecordPastEnd;
    if (!cursor.byte(mode) || !cursor.littleEndian32(offset)) return false;
    if (mode == kDpsCopy) {
      uint32_t from;
      if (!cursor.littleEndian32(from) || !cursor.littleEndian32(length)) return false;
      damage = Damage::dpsCopyPastEnd;
      if (uint64_t{from} + length > original) return false;
      record = {.offset = offset, .length = length, .copies = true, .from = from};
    } else if (mode == kDpsBytes) {
      std::span<const uint8_t> data;
      if (!cursor.littleEndian32(length) || !cursor.piece(length, data)) return false;
      record = {.offset = offset, .length = length, .data = data.data()};
    } else {
      damage = Damage::dpsMode;
      return false;
    }
    records.push_back(record);
    end = std::max(end, record.end());
  }
  static_assert(kDpsHeader == kDpsSizeAt + 4);
  return true;
}

}  // namespace

bool ReadDps(Reading& reading) {
  reading.facts.unchecked.is = true;
  reading.facts.unchecked.sizeChecked = true;
  uint32_t original;
  std::vector<PatchRecord> records;
  uint64_t end;
  Damage damage;
  size_t at;
  if (!DpsRecords(reading.cursor.bytes, original, records, end, damage, at)) return reading.damaged(damage, at);
  if (reading.size() != original) return reading.forAnotherSize(original);
  if (!reading.sizeDiffers(end)) return false;
  reading.facts.targetSize = end;
  return WriteRecords(reading, records, end);
}

bool DpsMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts&) {
  uint32_t original;
  std::vector<PatchRecord> records;
  uint64_t end;
  Damage damage;
  size_t at;
  return DpsRecords(patch, original, records, end, damage, at) && RecordsHeld(records, file, end);
}

std::string DescribeDps(const PatchFacts& facts, std::string_view file) {
  std::string head = Sentence(
                         "; a DPS patch checks only the size of the file it is for, and holds no old bytes: the old "
                         "bytes below are %s's own, so a check of this script on %s cannot show that it is the wrong "
                         "file of that size",
                         {file, file}) +
                     kLineEnd;
  return head + DescribeHeld(facts);
}
