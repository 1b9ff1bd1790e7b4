// What UPS and BPS share: their seal, the files they name, and the CRC-32 of what they make.
#include "formats/sealed.h"

#include "checksum/crc32.h"

// Checks a checksummed patch before and after it is applied, and ends a newly made one with its
// checksums. CheckSeal comes first and cuts the checksums off the cursor's range, so that reads of
// the body stop before them; CheckNamedFile follows, and MadeWhatItPromises once the sink has the
// whole result. They share the reading's facts: the file's CRC-32 stored by the second is what the
// third hands the sink to work out the result's.
bool CheckSeal(Reading& reading, size_t numbers, PatchCursor& checksums) {
  PatchCursor& cursor = reading.cursor;
  if (cursor.left() < numbers + kSealChecksums) return reading.damaged(Damage::tooShort, cursor.end);
  checksums = {cursor.bytes, cursor.end - kSealChecksums, cursor.end};
  cursor.end -= kSealChecksums;
  // In a patch of 100 bytes the three stand at 88, 92 and 96, and the sum below runs over bytes 0
  // to 95, so it covers the other two checksums as well.
  PatchCursor own = {cursor.bytes, checksums.end - 4, checksums.end};
  uint32_t stored;
  own.littleEndian32(stored);
  reading.facts.sealed.read = true;
  reading.facts.sealed.ownCrc = stored;
  uint32_t computed = Crc32(0, cursor.bytes.data(), checksums.end - 4);
  if (stored == computed) return true;
  return reading.damaged(Damage::ownCrc, checksums.end - 4, stored, computed);
}

bool CheckNamedFile(Reading& reading, uint64_t sourceSize, uint64_t targetSize, PatchCursor checksums, bool backwards) {
  PatchFacts& facts = reading.facts;
  facts.sealed.named = true;
  facts.sealed.source.size = sourceSize;
  facts.sealed.target.size = targetSize;
  checksums.littleEndian32(facts.sealed.source.crc);
  checksums.littleEndian32(facts.sealed.target.crc);
  facts.backwards = backwards;
  // Applied backwards, the patch gives the source back, so the result has the source's size.
  facts.targetSize = backwards ? sourceSize : targetSize;
  facts.fileCrc = SourceCrc(reading.file);
  facts.fileCrcRead = true;
  const FileSum& expected = facts.expected();
  // `regardless` excuses a different CRC-32, but not a different size.
  if (reading.size() == expected.size && (facts.fileCrc == expected.crc || reading.regardless)) return true;
  return reading.forAnotherFile(expected, facts.fileCrc);
}

bool MadeWhatItPromises(Reading& reading, uint32_t promised, size_t at) {
  // Asked before the CRC-32, so that a failed write is reported as one and not as a damaged patch.
  if (reading.sink.error() != 0) return reading.writingFailed();
  uint32_t made = reading.sink.crc(reading.facts.fileCrc);
  if (made == promised || reading.regardless) return true;
  return reading.damaged(Damage::resultCrc, at, made, promised);
}

bool MakesItsTarget(std::span<const uint8_t>, const PatchSource& file, const PatchFacts& facts) {
  const FileSum& target = facts.sealed.target;
  return facts.sealed.named && facts.fileCrcRead && file.size() == target.size && facts.fileCrc == target.crc;
}

void PutChecksumsOf(std::string& out, const PatchSource& old, const NewFile& now) {
  uint32_t crc = SourceCrc(old);
  PutLittleEndian32(out, crc);
  // For a list of changes, NEW's CRC-32 is worked out from OLD's, which is why `crc` is kept.
  PutLittleEndian32(out, now.changes != nullptr ? CrcAfter(old.size(), crc, *now.changes)
                         : now.file != nullptr  ? SourceCrc(*now.file)
                                                : Crc32(0, now.bytes.data(), now.bytes.size()));
  // Covers the two checksums just appended, so `out` must hold the patch from its first byte and
  // nothing else.
  PutLittleEndian32(out, Crc32(0, out.data(), out.size()));
}
