// APS for GBA ROMs: the sizes of the file it is made for and of the one it makes, then records of
// 64 KiB each XORed with the file's bytes from an offset, with the CRC16 of those bytes before
// and after. XOR works both ways, so the patch also turns the file it makes back into the one it
// was made from, where the user asks for that; the CRC16s tell each.
#include <algorithm>

#include "checksum/crc16.h"
#include "formats/patch_codecs.h"
#include "text/script_format.h"
#include "text/sentence.h"

namespace {

constexpr std::string_view kMagic = "APS1";
constexpr size_t kHead = 12;
constexpr uint64_t kBlock = uint64_t{1} << 16;
// A record: its offset, the two CRC16s, the block's XOR bytes.
constexpr uint64_t kRecord = 8 + kBlock;

struct Block {
  uint32_t offset;
  uint16_t sourceCrc;
  uint16_t targetCrc;
  const uint8_t* xors;
  // Where the record stands in the patch.
  size_t at;

  // The CRC16 the bytes before it have, and the one it makes, where it is applied forwards or
  // backwards.
  uint16_t before(bool backwards) const { return backwards ? targetCrc : sourceCrc; }
  uint16_t after(bool backwards) const { return backwards ? sourceCrc : targetCrc; }
};

struct Blocks {
  uint32_t sourceSize = 0;
  uint32_t targetSize = 0;
  std::vector<Block> blocks;
};

// The patch read whole: false with the damage and the byte it is at.
bool ReadBlocks(std::span<const uint8_t> patch, Blocks& read, Damage& damage, size_t& at) {
  PatchCursor cursor = PatchCursor::over(patch);
  cursor.skip(kMagic.size());
  if (patch.size() < kHead) {
    damage = Damage::tooShort;
    at = patch.size();
    return false;
  }
  cursor.littleEndian32(read.sourceSize);
  cursor.littleEndian32(read.targetSize);
  if ((patch.size() - kHead) % kRecord != 0) {
    damage = Damage::apsGbaLength;
    at = kHead + (patch.size() - kHead) / kRecord * kRecord;
    return false;
  }
  uint64_t reach = std::max(read.sourceSize, read.targetSize);
  uint64_t next = 0;
  read.blocks.clear();
  while (!cursor.atEnd()) {
    Block block{};
    block.at = cursor.at;
    uint32_t crcs = 0;
    cursor.littleEndian32(block.offset);
    cursor.littleEndian32(crcs);
    block.sourceCrc = static_cast<uint16_t>(crcs & 0xFFFF);
    block.targetCrc = static_cast<uint16_t>(crcs >> 16);
    std::span<const uint8_t> xors;
    cursor.piece(kBlock, xors);
    block.xors = xors.data();
    damage = block.offset < next ? Damage::apsGbaOrder : Damage::apsGbaPastEnd;
    at = block.at;
    if (block.offset < next || block.offset >= reach) return false;
    next = block.offset + kBlock;
    read.blocks.push_back(block);
  }
  return true;
}

// The CRC16s of the 64 KiB at `offset` of a file of `size` bytes, its bytes given by `byteAt`:
// over the bytes it has there, and over those with zeros past its end.
struct BlockCrcs {
  uint16_t clamped;
  uint16_t padded;

  bool are(uint16_t crc) const { return crc == clamped || crc == padded; }
};

uint16_t WithZeros(uint16_t crc, uint64_t count) {
  static const uint8_t kZeros[4096] = {};
  for (; count > 0; count -= std::min<uint64_t>(count, sizeof kZeros))
    crc = Crc16(crc, kZeros, static_cast<size_t>(std::min<uint64_t>(count, sizeof kZeros)));
  return crc;
}

template <typename ByteAt>
BlockCrcs CrcsOf(ByteAt byteAt, uint64_t offset, uint64_t size) {
  uint64_t count = offset < size ? std::min(kBlock, size - offset) : 0;
  uint8_t piece[4096];
  uint16_t crc = kCrc16Start;
  for (uint64_t done = 0; done < count;) {
    size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof piece, count - done));
    for (size_t i = 0; i < length; ++i) piece[i] = byteAt(offset + done + i);
    crc = Crc16(crc, piece, length);
    done += length;
  }
  return {crc, WithZeros(crc, kBlock - count)};
}

}  // namespace

bool ClaimsApsGba(std::span<const uint8_t> patch) {
  return !(PatchCursor::over(patch).lookingAt("APS10") && ClaimsApsN64(patch));
}

bool ReadApsGba(Reading& reading) {
  Blocks read;
  Damage damage;
  size_t at;
  if (!ReadBlocks(reading.cursor.bytes.first(reading.cursor.end), read, damage, at)) return reading.damaged(damage, at);
  PatchFacts& facts = reading.facts;
  bool backwards = reading.names.reverse;
  facts.backwards = backwards;
  facts.aps.sourceSize = read.sourceSize;
  facts.aps.resultSize = read.targetSize;
  facts.aps.blocks = read.blocks.size();
  uint64_t expected = backwards ? read.targetSize : read.sourceSize;
  uint64_t made = backwards ? read.sourceSize : read.targetSize;
  facts.targetSize = made;
  if (reading.size() != expected) {
    reading.facts.finding = {.refusal = Refusal::apsGbaSize, .expectedSize = expected, .fileSize = reading.size()};
    return false;
  }
  auto fileByte = [&reading](uint64_t p) { return reading.fileByte(p); };
  for (const Block& block : read.blocks) {
    BlockCrcs crcs = CrcsOf(fileByte, block.offset, expected);
    if (crcs.are(block.before(backwards))) continue;
    reading.facts.finding = {.refusal = Refusal::apsGbaBlock,
                             .first = block.before(backwards),
                             .second = crcs.clamped,
                             .from = block.offset};
    return false;
  }
  if (!reading.sizeDiffers(made)) return false;
  if (reading.probe) return true;
  std::vector<uint8_t> out(kBlock);
  for (const Block& block : read.blocks) {
    uint64_t count = block.offset < made ? std::min(kBlock, made - block.offset) : 0;
    reading.keepTo(std::min<uint64_t>(block.offset, made));
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t p = block.offset + i;
      out[static_cast<size_t>(i)] = static_cast<uint8_t>((p < expected ? reading.fileByte(p) : 0) ^ block.xors[i]);
    }
    reading.sink.bytes(out.data(), count);
    uint16_t clamped = Crc16(kCrc16Start, out.data(), static_cast<size_t>(count));
    uint16_t promised = block.after(backwards);
    if (clamped != promised && WithZeros(clamped, kBlock - count) != promised) {
      return reading.damaged(Damage::apsGbaMadeCrc, block.at + (backwards ? 4 : 6));
    }
  }
  reading.keepTo(made);
  return reading.sink.error() == 0 || reading.writingFailed();
}

// The file is the one the patch makes (where read backwards, the one it was made from): of its
// size, each block with the CRC16 the patch gives it.
bool ApsGbaMakes(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts) {
  Blocks read;
  Damage damage;
  size_t at;
  if (!ReadBlocks(patch, read, damage, at)) return false;
  uint64_t made = facts.backwards ? read.sourceSize : read.targetSize;
  if (file.size() != made) return false;
  auto byteAt = [&file](uint64_t p) { return file.at(p); };
  return std::all_of(read.blocks.begin(), read.blocks.end(), [&](const Block& block) {
    return CrcsOf(byteAt, block.offset, made).are(block.after(facts.backwards));
  });
}

// A record for each 64 KiB (from 0) where NEW differs from OLD, each read as zeros past its end,
// so that the patch applied backwards gives back the bytes of an OLD longer than NEW; each with
// the CRC16s of OLD's and NEW's bytes there.
std::string MakeApsGba(const PatchSource& old, const NewFile& now, const MakeSettings&, std::string& patch) {
  uint64_t size = now.size(old);
  if (size > UINT32_MAX || old.size() > UINT32_MAX) {
    return Sentence("an APS-GBA patch is for files of up to 4 GiB, and OLD and NEW have %s and %s bytes",
                    {old.size(), size});
  }
  uint64_t reach = std::max(size, old.size());
  patch = kMagic;
  PutLittleEndian32(patch, static_cast<uint32_t>(old.size()));
  PutLittleEndian32(patch, static_cast<uint32_t>(size));
  std::vector<uint8_t> made(kBlock);
  std::vector<uint8_t> xors(kBlock);
  for (uint64_t start = 0; start < reach; start += kBlock) {
    uint64_t inNew = start < size ? std::min(kBlock, size - start) : 0;
    uint64_t inOld = start < old.size() ? std::min(kBlock, old.size() - start) : 0;
    if (inNew > 0) now.read(old, start, inNew, made.data());
    std::fill(made.begin() + static_cast<ptrdiff_t>(inNew), made.end(), 0);
    bool differs = false;
    for (uint64_t i = 0; i < kBlock; ++i) {
      uint8_t was = i < inOld ? old.at(start + i) : 0;
      xors[static_cast<size_t>(i)] = static_cast<uint8_t>(was ^ made[static_cast<size_t>(i)]);
      differs = differs || xors[static_cast<size_t>(i)] != 0;
    }
    if (differs) {
      auto oldByte = [&old](uint64_t p) { return old.at(p); };
      uint16_t sourceCrc = CrcsOf(oldByte, start, old.size()).clamped;
      uint16_t targetCrc = Crc16(kCrc16Start, made.data(), static_cast<size_t>(inNew));
      PutLittleEndian32(patch, static_cast<uint32_t>(start));
      PutLittleEndian32(patch, static_cast<uint32_t>(targetCrc) << 16 | sourceCrc);
      patch.append(reinterpret_cast<const char*>(xors.data()), xors.size());
    }
    now.pass(start, inNew);
    old.pass(start, inOld);
  }
  return {};
}

std::string DescribeApsGba(const PatchFacts& facts, std::string_view) {
  const PatchFacts::Aps& aps = facts.aps;
  if (facts.backwards) {
    return Sentence(
               "; the APS-GBA patch makes this file (%s bytes; it changes %s of its blocks of 64 KiB, each checked "
               "by its CRC16), so it was applied backwards: the script turns it back into the file the patch was "
               "made from",
               {aps.resultSize, aps.blocks}) +
           kLineEnd;
  }
  return Sentence(
             "; the APS-GBA patch is for this file: %s bytes; it changes %s of its blocks of 64 KiB, each checked by "
             "its CRC16",
             {aps.sourceSize, aps.blocks}) +
         kLineEnd;
}
