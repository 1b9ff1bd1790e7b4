// What every reading and writing of a patch shares: the findings it keeps, the numbers it reads
// and writes.
#include <algorithm>

#include "formats/patch_codecs.h"

namespace {

// Returns false so that a reader can record why it refuses and leave in one statement. The whole
// finding is replaced, so details added by hand, as RUP's Apply adds its MD5s, must come after
// this call.
bool Found(Reading& reading, Finding finding) {
  reading.facts.finding = finding;
  return false;
}

bool NumberRead(Reading& reading, VarintResult result, size_t start) {
  if (result == VarintResult::endsInside) return reading.damaged(Damage::endsInNumber, start);
  if (result == VarintResult::tooLarge) return reading.damaged(Damage::numberTooLarge, start);
  return true;
}

}  // namespace

bool Reading::damaged(Damage damage, uint64_t at, uint32_t first, uint32_t second) {
  return Found(*this, {.refusal = Refusal::damaged, .damage = damage, .at = at, .first = first, .second = second});
}

bool Reading::number(uint64_t& n) {
  // Taken before the read moves the cursor, so that damage is reported at the number's first byte
  // and not where reading stopped.
  size_t start = cursor.at;
  return NumberRead(*this, cursor.number(n), start);
}

bool Reading::vcdiffInteger(uint64_t& n) {
  size_t start = cursor.at;
  return NumberRead(*this, cursor.vcdiffInteger(n), start);
}

bool Reading::sizeChange(uint64_t made) {
  return Found(*this, {.refusal = Refusal::sizeChange, .fileSize = size(), .made = made});
}

bool Reading::forAnotherFile(const FileSum& expected, uint32_t fileCrc) {
  return Found(*this, {.refusal = Refusal::forAnotherFile,
                       .expectedSize = expected.size,
                       .expectedCrc = expected.crc,
                       .fileSize = size(),
                       .fileCrc = fileCrc});
}

bool Reading::forAnotherSize(uint64_t expected) {
  return Found(*this, {.refusal = Refusal::forAnotherSize, .expectedSize = expected, .fileSize = size()});
}

bool Reading::windowChecksum(uint64_t at, uint32_t made, uint32_t stored) {
  return Found(*this, {.refusal = Refusal::windowChecksum, .at = at, .first = made, .second = stored});
}

bool Reading::copyPastEnd(uint64_t at, uint64_t from, uint64_t to) {
  return Found(*this, {.refusal = Refusal::copyPastEnd, .at = at, .fileSize = size(), .from = from, .to = to});
}

bool Reading::codeTable() { return Found(*this, {.refusal = Refusal::codeTable}); }

bool Reading::writingFailed() { return Found(*this, {.refusal = Refusal::writingFailed, .error = sink.error()}); }

// Counts from what the sink has already written, so a `to` at or before that point adds nothing.
// Past the file's end it fills with zeros: with a file of 100 bytes and 90 written, keepTo(120)
// copies 10 bytes and adds 20 zeros; with 110 written it adds 10 zeros only.
void Reading::keepTo(uint64_t to) {
  uint64_t from = sink.written();
  if (to <= from) return;
  if (from < size()) sink.fromSource(from, std::min(to, size()) - from);
  if (to > std::max(from, size())) sink.zeros(to - std::max(from, size()));
}

// Bytes above `count` are dropped without notice: 0x012345 with a count of 2 gives 23 45. `count`
// must not exceed 4, as a shift by 32 or more is undefined for a 32-bit value.
void PutBigEndian(std::string& out, uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutLittleEndian32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
