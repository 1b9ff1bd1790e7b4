// UPS: the two sizes, hunks of bytes XORed with the file's after a skip, and three CRC-32s (the
// file's, the result's, the patch's own). XOR works both ways, so the patch also turns the file
// it makes back into the one it was made from, where the user asks for that.
#include <algorithm>

#include "checksum/crc32.h"
#include "formats/patch_codecs.h"
#include "text/script_format.h"

namespace {

constexpr std::string_view kUpsMagic = "UPS1";
// Three CRC-32s of four bytes end a UPS or BPS patch.
constexpr size_t kChecksums = 12;

constexpr char kTooShort[] = "it is too short";
constexpr char kOwnCrc[] = "its own CRC-32 is ";
constexpr char kBytesGive[] = ", but its bytes give ";
constexpr char kHunkPastEnd[] = "a hunk reaches past the end of the file";
constexpr char kHunkUnclosed[] = "a hunk has no closing zero";
constexpr char kResultCrc[] = "the file it makes has CRC-32 ";
constexpr char kPromised[] = ", not the ";
constexpr char kItPromises[] = " it promises";

constexpr char kIsFor[] = "; the UPS patch is for this file: ";
constexpr char kBytesWithCrc[] = " bytes with CRC-32 ";
constexpr char kMakes[] = "; the UPS patch makes this file (";
constexpr char kBackwards[] =
    "), so it was applied backwards: the script turns it back into the file the patch was made from";

}  // namespace

bool CheckSeal(Reading& r, size_t magic, size_t numbers, PatchCursor& checksums, PatchFacts& facts) {
  PatchCursor& c = r.cursor;
  if (c.left() < magic + numbers + kChecksums) return r.damaged(kTooShort, c.end);
  c.skip(magic);
  checksums = {c.bytes, c.end - kChecksums, c.end};
  c.end -= kChecksums;
  PatchCursor own = {c.bytes, checksums.end - 4, checksums.end};
  uint32_t stored;
  own.littleEndian32(stored);
  facts.sealed = true;
  facts.ownCrc = stored;
  uint32_t computed = Crc32(0, c.bytes.data(), checksums.end - 4);
  if (stored == computed) return true;
  return r.damaged(kOwnCrc + CrcText(stored) + kBytesGive + CrcText(computed), checksums.end - 4);
}

bool MadeWhatItPromises(Reading& r, uint32_t fileCrc, uint32_t promised, size_t at) {
  if (r.sink.error() != 0) return r.writingFailed();
  uint32_t made = r.sink.crc(fileCrc);
  if (made == promised) return true;
  return r.damaged(kResultCrc + CrcText(made) + kPromised + CrcText(promised) + kItPromises, at);
}

bool MakesItsTarget(std::span<const uint8_t>, const PatchSource& file, const PatchFacts& facts) {
  return facts.named && facts.fileCrcRead && file.size() == facts.targetSize && facts.fileCrc == facts.targetCrc;
}

namespace {

// What a reading of a UPS patch knows: the size of the result, and how far the hunks may reach
// (the larger of the two sizes: past the input's end its bytes read as 0).
struct Hunks {
  uint64_t resultSize;
  uint64_t reach;
  uint64_t position = 0;
};

// The result up to `to` (not past its end) as the file holds it, zeros past the file's end.
void Keep(Reading& r, const Hunks& h, uint64_t to) {
  to = std::min(to, h.resultSize);
  uint64_t from = r.sink.written();
  if (to <= from) return;
  if (from < r.size()) r.sink.fromSource(from, std::min(to, r.size()) - from);
  if (to > std::max(from, r.size())) r.sink.zeros(to - std::max(from, r.size()));
}

// One hunk at the cursor, which moves the position past its closing zero.
bool ReadHunk(Reading& r, Hunks& h) {
  PatchCursor& c = r.cursor;
  size_t start = c.at;
  uint64_t skip;
  if (!r.number(skip)) return false;
  if (h.position > h.reach || skip > h.reach - h.position) return r.damaged(kHunkPastEnd, start);
  h.position += skip;
  Keep(r, h, h.position);
  for (;;) {
    uint8_t x;
    if (!c.byte(x)) return r.damaged(kHunkUnclosed, start);
    // The closing zero leaves its byte as it is, and moves on past it; at the end it leaves none.
    if (x != 0 && h.position >= h.reach) return r.damaged(kHunkPastEnd, c.at - 1);
    if (x != 0 && h.position < h.resultSize) {
      auto byte = static_cast<uint8_t>((h.position < r.size() ? r.fileByte(h.position) : 0) ^ x);
      r.sink.bytes(&byte, 1);
    }
    ++h.position;
    if (x == 0) return true;
  }
}

}  // namespace

bool ReadUps(Reading& r, PatchFacts& facts) {
  r.sink.wantCrc();
  PatchCursor checksums;
  if (!CheckSeal(r, kUpsMagic.size(), 2, checksums, facts)) return false;
  // The result's CRC-32 stands second.
  size_t promises = checksums.end - 8;
  uint64_t inputSize;
  uint64_t outputSize;
  if (!r.number(inputSize) || !r.number(outputSize)) return false;
  uint32_t inputCrc = 0;
  uint32_t outputCrc = 0;
  checksums.littleEndian32(inputCrc);
  checksums.littleEndian32(outputCrc);
  facts.named = true;
  facts.sourceSize = inputSize;
  facts.sourceCrc = inputCrc;
  facts.targetSize = outputSize;
  facts.targetCrc = outputCrc;
  uint32_t fileCrc = SourceCrc(r.file);
  facts.fileCrcRead = true;
  facts.fileCrc = fileCrc;
  // Asked to, the patch turns the file it makes back into the one it was made from.
  facts.backwards = r.names.reverse;
  facts.expectedSize = facts.backwards ? outputSize : inputSize;
  facts.expectedCrc = facts.backwards ? outputCrc : inputCrc;
  if (r.size() != facts.expectedSize || fileCrc != facts.expectedCrc) {
    return r.forAnotherFile(facts.expectedSize, facts.expectedCrc, fileCrc);
  }
  Hunks h{facts.backwards ? inputSize : outputSize, std::max(inputSize, outputSize)};
  if (!r.sizeDiffers(h.resultSize)) return false;
  if (r.probe) return true;
  while (!r.cursor.atEnd()) {
    if (!ReadHunk(r, h)) return false;
  }
  Keep(r, h, h.resultSize);
  return MadeWhatItPromises(r, fileCrc, facts.backwards ? inputCrc : outputCrc, promises);
}

std::string WriteUps(const PatchSource& file, const std::vector<ByteChange>& changes) {
  ChangedBytes result{file, changes};
  std::string out(kUpsMagic);
  PutVarint(out, file.size());
  PutVarint(out, file.size());
  uint64_t position = 0;
  for (const ChangeRun& run : RunsOf(changes, 0)) {
    PutVarint(out, run.start - position);
    for (uint64_t at = run.start; at < run.end; ++at) out += static_cast<char>(result.before(at) ^ result[at]);
    // The closing zero leaves the byte after the run as it is.
    out += '\0';
    position = run.end + 1;
  }
  PutChecksums(out, file, changes);
  return out;
}

std::string DescribeUps(const PatchFacts& facts, std::string_view) {
  std::string file = std::to_string(facts.expectedSize) + kBytesWithCrc + CrcText(facts.expectedCrc);
  if (facts.backwards) return kMakes + file + kBackwards + kLineEnd;
  return kIsFor + file + kLineEnd;
}
