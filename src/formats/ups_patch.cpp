// UPS: the two sizes, hunks of bytes XORed with the file's after a skip, and three CRC-32s (the
// file's, the result's, the patch's own). XOR works both ways, so the patch also turns the file
// it makes back into the one it was made from, where the user asks for that.
#include <algorithm>

#include "formats/patch_codecs.h"
#include "formats/sealed.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

// What a reading of a UPS patch knows: the size of the result, and how far the hunks may reach
// (the larger of the two sizes: past the input's end its bytes read as 0).
struct Hunks {
  uint64_t resultSize;
  uint64_t reach;
  uint64_t position = 0;
};

// One hunk at the cursor, which moves the position past its closing zero.
bool ReadHunk(Reading& reading, Hunks& hunks) {
  PatchCursor& cursor = reading.cursor;
  size_t start = cursor.at;
  uint64_t skip;
  if (!reading.number(skip)) return false;
  if (hunks.position > hunks.reach || skip > hunks.reach - hunks.position)
    return reading.damaged(Damage::upsHunkPastEnd, start);
  hunks.position += skip;
  reading.keepTo(std::min(hunks.position, hunks.resultSize));
  for (;;) {
    uint8_t x;
    if (!cursor.byte(x)) return reading.damaged(Damage::upsHunkUnclosed, start);
    // The closing zero leaves its byte as it is, and moves on past it; at the end it leaves none.
    if (x != 0 && hunks.position >= hunks.reach) return reading.damaged(Damage::upsHunkPastEnd, cursor.at - 1);
    if (x != 0 && hunks.position < hunks.resultSize) {
      auto byte = static_cast<uint8_t>((hunks.position < reading.size() ? reading.fileByte(hunks.position) : 0) ^ x);
      reading.sink.bytes(&byte, 1);
    }
    ++hunks.position;
    if (x == 0) return true;
  }
}

}  // namespace

bool ReadUps(Reading& reading) {
  reading.sink.wantCrc();
  PatchCursor checksums;
  if (!CheckSeal(reading, 2, checksums)) return false;
  // The result's CRC-32 stands second.
  size_t promises = checksums.end - 8;
  uint64_t inputSize;
  uint64_t outputSize;
  if (!reading.number(inputSize) || !reading.number(outputSize)) return false;
  if (!CheckNamedFile(reading, inputSize, outputSize, checksums, reading.names.reverse)) return false;
  Hunks hunks{reading.facts.targetSize, std::max(inputSize, outputSize)};
  if (!reading.sizeDiffers(hunks.resultSize)) return false;
  if (reading.probe) return true;
  while (!reading.cursor.atEnd()) {
    if (!ReadHunk(reading, hunks)) return false;
  }
  reading.keepTo(hunks.resultSize);
  const PatchFacts::Sealed& sealed = reading.facts.sealed;
  return MadeWhatItPromises(reading, reading.facts.backwards ? sealed.source.crc : sealed.target.crc, promises);
}

// Hunks of the bytes where NEW differs from OLD over the larger of the two (each read as zeros
// past its end, so that the patch applied backwards gives back the bytes of an OLD longer than
// NEW), each closed by its zero at the byte after it, read a block at a time.
std::string MakeUps(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  constexpr uint64_t kBlock = uint64_t{1} << 16;
  uint64_t size = now.size(old);
  uint64_t reach = std::max(size, old.size());
  patch = FormatRow(PatchFormat::ups).magic;
  PutVarint(patch, old.size());
  PutVarint(patch, size);
  std::vector<uint8_t> block(kBlock);
  uint64_t position = 0;  // where the next hunk's skip counts from
  bool inHunk = false;
  for (uint64_t start = 0; start < reach; start += kBlock) {
    uint64_t count = std::min(kBlock, reach - start);
    uint64_t known = start < size ? std::min(count, size - start) : 0;
    if (known > 0) now.read(old, start, known, block.data());
    std::fill(block.begin() + static_cast<ptrdiff_t>(known), block.begin() + static_cast<ptrdiff_t>(count), 0);
    // The block becomes its XOR with OLD's bytes, which are zero past OLD's end.
    uint64_t inOld = start < old.size() ? std::min(count, old.size() - start) : 0;
    if (old.order == 0) {
      const uint8_t* from = old.bytes.data() + start;
      for (uint64_t i = 0; i < inOld; ++i) block[static_cast<size_t>(i)] ^= from[i];
    } else {
      for (uint64_t i = 0; i < inOld; ++i) block[static_cast<size_t>(i)] ^= old.at(start + i);
    }
    for (uint64_t i = 0; i < count;) {
      if (!inHunk) {
        // Bytes alike, passed over eight at a time.
        while (i + 8 <= count && std::all_of(&block[i], &block[i] + 8, [](uint8_t x) { return x == 0; })) i += 8;
        while (i < count && block[static_cast<size_t>(i)] == 0) ++i;
        if (i == count) break;
        PutVarint(patch, start + i - position);
        inHunk = true;
      }
      // The hunk's bytes to its closing zero, which leaves the byte after the run as it is.
      uint64_t end = i;
      while (end < count && block[static_cast<size_t>(end)] != 0) ++end;
      bool closed = end < count;
      patch.append(reinterpret_cast<const char*>(block.data() + i), static_cast<size_t>(end + (closed ? 1 : 0) - i));
      if (closed) {
        inHunk = false;
        position = start + end + 1;
      }
      i = end + (closed ? 1 : 0);
    }
    now.pass(start, known);
    old.pass(start, std::min(count, start < old.size() ? old.size() - start : 0));
  }
  if (inHunk) patch += '\0';
  PutChecksumsOf(patch, old, now);
  return {};
}

std::string DescribeUps(const PatchFacts& facts, std::string_view) {
  const FileSum& file = facts.expected();
  if (facts.backwards) {
    return Sentence(
               "; the UPS patch makes this file (%s bytes with CRC-32 %s), so it was applied backwards: the "
               "script turns it back into the file the patch was made from",
               {file.size, CrcText(file.crc)}) +
           kLineEnd;
  }
  return Sentence("; the UPS patch is for this file: %s bytes with CRC-32 %s", {file.size, CrcText(file.crc)}) +
         kLineEnd;
}
