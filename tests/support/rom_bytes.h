// ROM checksums computed plainly from their definitions, for tests to hold the program's to: an
// N64 ROM's CRCs, and bytes 0x40..0xFFF made to carry the CRC-32 that tells a boot code.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 (the reflected 0xEDB88320 polynomial) of each byte in turn.
inline uint32_t PlainCrc32Table(uint32_t index) {
  uint32_t c = index;
  for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ c >> 1 : c >> 1;
  return c;
}

inline uint32_t PlainCrc32(const uint8_t* bytes, size_t length) {
  uint32_t state = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) state = PlainCrc32Table((state ^ bytes[i]) & 0xFF) ^ state >> 8;
  return ~state;
}

// Makes the CRC-32 of `rom`'s bytes 0x40..0xFFF `crc` by choosing the last four of them: the
// register is run back from the value wanted over four bytes.
inline void ForgeBootCrc(uint8_t* rom, uint32_t crc) {
  uint32_t before = ~PlainCrc32(rom + 0x40, 0xFFC - 0x40);
  uint32_t state = ~crc;
  for (int k = 0; k < 4; ++k) {
    uint32_t index = 0;
    while (PlainCrc32Table(index) >> 24 != state >> 24) ++index;
    state = (state ^ PlainCrc32Table(index)) << 8 | index;
  }
  state ^= before;
  for (int k = 0; k < 4; ++k) rom[0xFFC + k] = static_cast<uint8_t>(state >> (8 * k));
}

// CRC1 and CRC2 of a z64 ROM as a plain reading of their definition: 64-bit values cut to 32
// bits at each step.
inline void PlainN64Crcs(const uint8_t* rom, int cic, uint64_t seed, uint32_t& crc1, uint32_t& crc2) {
  const uint64_t mask = 0xFFFFFFFF;
  auto word = [&](size_t at) {
    return uint64_t{rom[at]} * 0x1000000 + uint64_t{rom[at + 1]} * 0x10000 + uint64_t{rom[at + 2]} * 0x100 +
           rom[at + 3];
  };
  uint64_t t1 = seed, t2 = seed, t3 = seed, t4 = seed, t5 = seed, t6 = seed;
  for (size_t i = 0; i < 0x100000; i += 4) {
    uint64_t d = word(0x1000 + i);
    if (t6 + d > mask) t4 = (t4 + 1) & mask;
    t6 = (t6 + d) & mask;
    t3 ^= d;
    unsigned n = static_cast<unsigned>(d % 32);
    uint64_t r = ((d << n) | (d >> (32 - n))) & mask;
    t5 = (t5 + r) & mask;
    if (t2 > d)
      t2 ^= r;
    else
      t2 ^= t6 ^ d;
    uint64_t with = cic == 6105 ? word(0x40 + 0x710 + (i % 256)) : t5;
    t1 = (t1 + (with ^ d)) & mask;
  }
  if (cic == 6103) {
    crc1 = static_cast<uint32_t>(((t6 ^ t4) + t3) & mask);
    crc2 = static_cast<uint32_t>(((t5 ^ t2) + t1) & mask);
  } else if (cic == 6106) {
    crc1 = static_cast<uint32_t>((t6 * t4 + t3) & mask);
    crc2 = static_cast<uint32_t>((t5 * t2 + t1) & mask);
  } else {
    crc1 = static_cast<uint32_t>(t6 ^ t4 ^ t3);
    crc2 = static_cast<uint32_t>(t5 ^ t2 ^ t1);
  }
}
