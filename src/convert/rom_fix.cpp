// A ROM's checksums before and after the patch, compared, told and, where asked, written.
#include "convert/rom_fix.h"

#include <cstdio>

#include "convert/messages.h"
#include "formats/rom_checksum.h"

namespace {

// False when `found` holds no sums, so in ChecksumsWanted a file without any gives no reason to
// read the one made.
bool AnyRight(const RomChecksums& found) {
  for (const RomSum& sum : found.sums) {
    if (sum.right()) return true;
  }
  return false;
}

// Whether FILE held sum `index` of the kind found in the file made, and held it right.
bool RightBefore(const RomChecksums& before, const RomChecksums& after, size_t index) {
  // The order matters: the kinds and counts must match before `index`, which the caller bounds by
  // `after`, may be used on `before`.
  return before.kind == after.kind && before.sums.size() == after.sums.size() && before.sums[index].right();
}

// Nothing is escaped, so the text must hold no quote, backslash or control character if the JSON
// is to stay valid.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

std::string SumFacts(const RomSum& sum, bool rightBefore, bool written) {
  return "{\"name\":" + Quoted(sum.name) + ",\"stored\":" + Quoted(sum.storedText) +
         ",\"due\":" + Quoted(sum.computedText) + ",\"rightBefore\":" + (rightBefore ? "true" : "false") +
         ",\"written\":" + (written ? "true" : "false") + "}";
}

std::string RomFacts(const RomChecksums& found, const std::string& sums) {
  // A boot code of 0 stands for none and is told as null.
  std::string code = found.bootCode != 0 ? std::to_string(found.bootCode) : "null";
  return "{\"system\":" + Quoted(found.system) + ",\"bootCode\":" + code + ",\"sums\":[" + sums + "]}";
}

}  // namespace

bool ChecksumsWanted(bool fix, bool facts, std::span<const uint8_t> file, uint64_t madeSize) {
  // The size comes first, even with `fix`, because the caller reads the whole file made into
  // memory on a true result.
  if (madeSize > kLargestRom) return false;
  if (fix) return true;
  RomChecksums found = FindRomChecksums(file);
  return facts ? found.known() : AnyRight(found);
}

ChecksumReview ReviewChecksums(bool fix, std::span<const uint8_t> file, std::vector<uint8_t>& made,
                               std::string_view fileName, std::string_view madeName) {
  ChecksumReview review;
  RomChecksums before = FindRomChecksums(file);
  RomChecksums after = FindRomChecksums(made);
  if (!after.known()) {
    if (fix) review.notes.push_back(Said::NoRomChecksum(madeName));
    return review;
  }
  if (after.unknownBootCode) {
    // Eight hexadecimal digits and the closing null.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(after.bootCrc));
    if (fix) review.notes.push_back(Said::UnknownBootCode(madeName, crc));
    review.facts = RomFacts(after, "");
    return review;
  }
  std::string sums;
  // The sums are found again after each one written: a Game Boy's global checksum counts the
  // header checksum's byte.
  for (size_t index = 0; index < after.sums.size(); ++index) {
    after = FindRomChecksums(made);
    // The new search may find fewer sums than the last one, and `index` must stay in range.
    if (index >= after.sums.size()) break;
    const RomSum& sum = after.sums[index];
    bool right = RightBefore(before, after, index);
    if (index > 0) sums += ',';
    // Told before the bytes change, so "stored" is the value the patch left, even where "written"
    // is true.
    sums += SumFacts(sum, right, fix && !sum.right());
    if (sum.right()) {
      if (fix) review.notes.push_back(Said::ChecksumRight(after.system, sum.name, madeName, sum.computedText));
      continue;
    }
    // Without `fix`, a sum that was not right in FILE either is passed over without a note.
    if (!fix) {
      if (right) {
        review.notes.push_back(
            Said::ChecksumBroken(after.system, sum.name, madeName, fileName, sum.storedText, sum.computedText));
      }
      continue;
    }
    if (right) {
      review.notes.push_back(
          Said::ChecksumFixed(after.system, sum.name, madeName, fileName, sum.storedText, sum.computedText));
    } else if (before.kind != after.kind) {
      review.notes.push_back(
          Said::ChecksumNotBefore(after.system, sum.name, madeName, fileName, sum.storedText, sum.computedText));
    } else {
      review.notes.push_back(
          Said::ChecksumWrongBefore(after.system, sum.name, madeName, fileName, sum.storedText, sum.computedText));
    }
    review.head += Said::HeadChecksum(after.system, sum.name, sum.computedText, sum.storedText);
    for (size_t i = 0; i < sum.offsets.size(); ++i) {
      // `sum` belongs to `after`, which the writes to `made` leave alone, so the old bytes stay
      // readable. Each byte of the sum is listed, changed or not: stored 12 34 with 12 56 due
      // gives two writes, the first putting 12 over 12.
      review.writes.push_back({static_cast<uint32_t>(sum.offsets[i]), sum.stored[i], sum.computed[i]});
      // The next round's search reads this byte.
      made[sum.offsets[i]] = sum.computed[i];
    }
  }
  review.facts = RomFacts(after, sums);
  return review;
}
