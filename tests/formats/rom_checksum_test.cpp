// The ROM checksums, each held to a plain computation of its definition over a hand-built header.
#include "formats/rom_checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "support/rom_bytes.h"

namespace {

std::vector<uint8_t> Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

void Put(std::vector<uint8_t>& bytes, size_t at, const char* text) {
  std::memcpy(bytes.data() + at, text, std::strlen(text));
}

void PutRight(std::vector<uint8_t>& bytes, const RomSum& sum) {
  for (size_t i = 0; i < sum.offsets.size(); ++i) bytes[sum.offsets[i]] = sum.computed[i];
}

// --- Game Boy --------------------------------------------------------------------------------

std::vector<uint8_t> GameBoyRom(uint8_t sizeCode, uint32_t seed) {
  std::vector<uint8_t> rom = Noise(size_t{0x8000} << sizeCode, seed);
  Put(rom, 0x134, "ZEMBRIXTEST");
  rom[0x148] = sizeCode;
  return rom;
}

TEST(RomChecksum, GameBoyHeaderAndGlobalChecksumsAsDefined) {
  std::vector<uint8_t> rom = GameBoyRom(1, 1);
  RomChecksums found = FindRomChecksums(rom);
  ASSERT_EQ(found.kind, RomKind::gameBoy);
  EXPECT_STREQ(found.system, "Game Boy");
  ASSERT_EQ(found.sums.size(), 2u);
  // The header checksum: 0 minus every byte of 0x134..0x14C and one more for each.
  int header = 0;
  for (int at = 0x134; at <= 0x14C; ++at) header -= rom[at] + 1;
  EXPECT_EQ(found.sums[0].computed, std::vector<uint8_t>{static_cast<uint8_t>(header & 0xFF)});
  EXPECT_EQ(found.sums[0].offsets, std::vector<uint64_t>{0x14D});
  // The global checksum: every byte but its own two, big-endian. The header checksum counts.
  rom[0x14D] = static_cast<uint8_t>(header);
  found = FindRomChecksums(rom);
  unsigned global = 0;
  for (size_t at = 0; at < rom.size(); ++at) global += at == 0x14E || at == 0x14F ? 0 : rom[at];
  EXPECT_EQ(found.sums[1].offsets, (std::vector<uint64_t>{0x14E, 0x14F}));
  EXPECT_EQ(found.sums[1].computed,
            (std::vector<uint8_t>{static_cast<uint8_t>(global >> 8), static_cast<uint8_t>(global)}));
  EXPECT_TRUE(found.sums[0].right());
  EXPECT_FALSE(found.sums[1].right());
  PutRight(rom, found.sums[1]);
  found = FindRomChecksums(rom);
  EXPECT_TRUE(found.sums[1].right());
  char text[8];
  std::snprintf(text, sizeof text, "%04X", global & 0xFFFF);
  EXPECT_EQ(found.sums[1].storedText, text);
  EXPECT_EQ(found.sums[1].computedText, text);
}

TEST(RomChecksum, GameBoyIsTheSizeItsHeaderNames) {
  std::vector<uint8_t> rom = GameBoyRom(2, 2);
  EXPECT_EQ(FindRomChecksums(rom).kind, RomKind::gameBoy);
  rom.resize(rom.size() - 1);
  EXPECT_EQ(FindRomChecksums(rom).kind, RomKind::none);
}

// --- Mega Drive ------------------------------------------------------------------------------

TEST(RomChecksum, MegaDriveSumsTheWordsFrom0x200AnOddLastByteHigh) {
  for (size_t size : {size_t{0x4000}, size_t{0x4001}}) {
    std::vector<uint8_t> rom = Noise(size, 3);
    Put(rom, 0x100, "SEGA MEGA DRIVE ");
    RomChecksums found = FindRomChecksums(rom);
    ASSERT_EQ(found.kind, RomKind::megaDrive) << size;
    unsigned sum = 0;
    for (size_t at = 0x200; at < size; ++at) sum += at % 2 == 0 ? rom[at] << 8 : rom[at];
    ASSERT_EQ(found.sums.size(), 1u);
    EXPECT_EQ(found.sums[0].offsets, (std::vector<uint64_t>{0x18E, 0x18F}));
    EXPECT_EQ(found.sums[0].computed,
              (std::vector<uint8_t>{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}));
  }
}

// --- SNES ------------------------------------------------------------------------------------

// A ROM with its header at `header`, the map mode `mode` and the pair that adds up where `pair`.
std::vector<uint8_t> SnesRom(size_t size, size_t header, uint8_t mode, bool pair, uint32_t seed) {
  std::vector<uint8_t> rom = Noise(size, seed);
  for (size_t candidate : {size_t{0x7FC0}, size_t{0xFFC0}}) {
    if (candidate + 0x40 <= size) rom[candidate + 0x15] = 0x00;
  }
  Put(rom, header, "ZEMBRIX TEST");
  rom[header + 0x15] = mode;
  rom[header + 0x1C] = 0x34;
  rom[header + 0x1D] = 0x12;
  rom[header + 0x1E] = static_cast<uint8_t>(pair ? 0xCB : 0xCC);
  rom[header + 0x1F] = 0xED;
  return rom;
}

// The image the console sees of a ROM whose size is not a power of two: the largest power of two
// below it, then the rest (mirrored the same way) repeated until it is as large again.
std::vector<uint8_t> Mirrored(const std::vector<uint8_t>& rom) {
  size_t power = 1;
  while (power * 2 <= rom.size()) power *= 2;
  if (power == rom.size()) return rom;
  std::vector<uint8_t> image(rom.begin(), rom.begin() + static_cast<long>(power));
  std::vector<uint8_t> rest = Mirrored(std::vector<uint8_t>(rom.begin() + static_cast<long>(power), rom.end()));
  while (image.size() < 2 * power) image.insert(image.end(), rest.begin(), rest.end());
  return image;
}

TEST(RomChecksum, SnesLoRomWithThePairCountedAsFFFF0000) {
  std::vector<uint8_t> rom = SnesRom(0x80000, 0x7FC0, 0x20, true, 4);
  RomChecksums found = FindRomChecksums(rom);
  ASSERT_EQ(found.kind, RomKind::snes);
  std::vector<uint8_t> image = rom;
  image[0x7FDC] = image[0x7FDD] = 0xFF;
  image[0x7FDE] = image[0x7FDF] = 0x00;
  unsigned sum = 0;
  for (uint8_t b : image) sum += b;
  sum &= 0xFFFF;
  unsigned complement = sum ^ 0xFFFF;
  ASSERT_EQ(found.sums.size(), 1u);
  EXPECT_EQ(found.sums[0].offsets, (std::vector<uint64_t>{0x7FDC, 0x7FDD, 0x7FDE, 0x7FDF}));
  EXPECT_EQ(found.sums[0].computed,
            (std::vector<uint8_t>{static_cast<uint8_t>(complement), static_cast<uint8_t>(complement >> 8),
                                  static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)}));
  EXPECT_EQ(found.sums[0].storedText, "1234/EDCB");
  // Once written, the sum is the same: its own bytes never count.
  PutRight(rom, found.sums[0]);
  EXPECT_TRUE(FindRomChecksums(rom).sums[0].right());
}

TEST(RomChecksum, SnesSizeNotAPowerOfTwoRepeatsItsRest) {
  struct Case {
    size_t size;
    size_t mirrored;
  };
  // 3 MiB: 2 MiB and the last 1 MiB twice; 2.5 MiB: the last half MiB four times; 1.75 MiB:
  // 1 MiB, then 0.5 MiB and the last 0.25 MiB twice, that 1 MiB once.
  for (Case c : {Case{0x300000, 0x400000}, Case{0x280000, 0x400000}, Case{0x1C0000, 0x200000}}) {
    std::vector<uint8_t> rom = SnesRom(c.size, 0xFFC0, 0x21, true, 5);
    RomChecksums found = FindRomChecksums(rom);
    ASSERT_EQ(found.kind, RomKind::snes) << c.size;
    std::vector<uint8_t> flat = rom;
    flat[0xFFDC] = flat[0xFFDD] = 0xFF;
    flat[0xFFDE] = flat[0xFFDF] = 0x00;
    std::vector<uint8_t> image = Mirrored(flat);
    ASSERT_EQ(image.size(), c.mirrored);
    unsigned sum = 0;
    for (uint8_t b : image) sum += b;
    EXPECT_EQ(found.sums[0].computed[2], static_cast<uint8_t>(sum)) << c.size;
    EXPECT_EQ(found.sums[0].computed[3], static_cast<uint8_t>(sum >> 8)) << c.size;
  }
}

TEST(RomChecksum, SnesHeaderChosenByItsPairThenByItsMapMode) {
  // Both places hold a valid map mode; the HiROM one's pair adds up.
  std::vector<uint8_t> rom = SnesRom(0x100000, 0xFFC0, 0x31, true, 6);
  rom[0x7FD5] = 0x20;
  EXPECT_EQ(FindRomChecksums(rom).sums[0].offsets[0], 0xFFDCu);
  // No pair adds up: the map mode that names its own place.
  rom = SnesRom(0x100000, 0xFFC0, 0x21, false, 6);
  rom[0x7FD5] = 0x21;  // HiROM named at the LoROM place
  RomChecksums found = FindRomChecksums(rom);
  ASSERT_EQ(found.kind, RomKind::snes);
  EXPECT_EQ(found.sums[0].offsets[0], 0xFFDCu);
  // An invalid map mode is no header.
  rom = SnesRom(0x100000, 0xFFC0, 0x44, true, 6);
  EXPECT_EQ(FindRomChecksums(rom).kind, RomKind::none);
}

TEST(RomChecksum, SnesPastACopierHeader) {
  std::vector<uint8_t> rom = SnesRom(0x80000, 0x7FC0, 0x20, false, 7);
  // A map mode where the file as it is would have its header: the size tells the copier header,
  // and the ROM past it is taken.
  rom[0x7FD5 - 512] = 0x20;
  RomChecksums plain = FindRomChecksums(rom);
  std::vector<uint8_t> file(512, 0);
  file.insert(file.end(), rom.begin(), rom.end());
  RomChecksums headered = FindRomChecksums(file);
  ASSERT_EQ(headered.kind, RomKind::snes);
  EXPECT_EQ(headered.header, 512u);
  EXPECT_EQ(headered.sums[0].offsets[0], 0x7FDCu + 512);
  EXPECT_EQ(headered.sums[0].computed, plain.sums[0].computed);
}

// --- N64 -------------------------------------------------------------------------------------

std::vector<uint8_t> N64Rom(uint32_t seed) {
  std::vector<uint8_t> rom = Noise(0x101000 + 0x2000, seed);
  rom[0] = 0x80;
  rom[1] = 0x37;
  rom[2] = 0x12;
  rom[3] = 0x40;
  return rom;
}

uint32_t BootCrc(const std::vector<uint8_t>& rom) {
  return static_cast<uint32_t>(crc32(0, rom.data() + 0x40, 0x1000 - 0x40));
}

std::vector<uint8_t> Crc32Bytes(uint32_t crc1, uint32_t crc2) {
  std::vector<uint8_t> bytes;
  for (uint32_t value : {crc1, crc2}) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
  }
  return bytes;
}

TEST(RomChecksum, N64CrcsOfEveryBootCodeAsDefined) {
  for (const N64BootCode& code : kN64BootCodes) {
    std::vector<uint8_t> rom = N64Rom(static_cast<uint32_t>(code.cic));
    // Real boot codes are not to hand: the table's entry for this one stands in, found by the
    // CRC-32 of this image's bytes 0x40..0xFFF.
    const N64BootCode stub[] = {{BootCrc(rom), code.cic, code.seed}};
    RomChecksums found;
    ASSERT_TRUE(N64Sums(rom, found, stub));
    ASSERT_FALSE(found.unknownBootCode);
    uint32_t crc1 = 0, crc2 = 0;
    PlainN64Crcs(rom.data(), code.cic, code.seed, crc1, crc2);
    ASSERT_EQ(found.sums.size(), 1u) << code.cic;
    EXPECT_EQ(found.sums[0].computed, Crc32Bytes(crc1, crc2)) << code.cic;
    EXPECT_EQ(found.sums[0].offsets, (std::vector<uint64_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    char text[20];
    std::snprintf(text, sizeof text, "%08X/%08X", crc1, crc2);
    EXPECT_EQ(found.sums[0].computedText, text);
  }
}

TEST(RomChecksum, N64BootCodesAreToldByTheirCrc32) {
  std::vector<uint8_t> rom = N64Rom(8);
  RomChecksums found = FindRomChecksums(rom);
  ASSERT_EQ(found.kind, RomKind::n64);
  EXPECT_TRUE(found.unknownBootCode);
  EXPECT_EQ(found.bootCrc, BootCrc(rom));
  EXPECT_TRUE(found.sums.empty());
  // The same bytes under a stand-in entry: only 0x40..0xFFF tell the code, nothing else.
  const N64BootCode stub[] = {{BootCrc(rom), 6102, 0xF8CA4DDC}};
  rom[0x1000] ^= 1;
  rom[0x3F] ^= 1;
  ASSERT_TRUE(N64Sums(rom, found, stub));
  EXPECT_FALSE(found.unknownBootCode);
  rom[0x40] ^= 1;
  ASSERT_TRUE(N64Sums(rom, found, stub));
  EXPECT_TRUE(found.unknownBootCode);
}

TEST(RomChecksum, N64ShorterThanItsCrcsReachHasNone) {
  std::vector<uint8_t> rom = N64Rom(9);
  rom.resize(0x101000 - 4);
  EXPECT_EQ(FindRomChecksums(rom).kind, RomKind::none);
}

TEST(RomChecksum, N64BootCodesOfTheTableInEveryByteOrder) {
  for (const N64BootCode& code : kN64BootCodes) {
    std::vector<uint8_t> z64 = N64Rom(static_cast<uint32_t>(code.cic) + 100);
    ForgeBootCrc(z64.data(), code.crc32);
    ASSERT_EQ(BootCrc(z64), code.crc32);
    uint32_t crc1 = 0, crc2 = 0;
    PlainN64Crcs(z64.data(), code.cic, code.seed, crc1, crc2);
    for (uint32_t order : {0u, 1u, 3u}) {
      std::vector<uint8_t> file(z64.size());
      for (size_t i = 0; i < z64.size(); ++i) file[i ^ order] = z64[i];
      RomChecksums found = FindRomChecksums(file);
      ASSERT_EQ(found.kind, RomKind::n64) << order;
      ASSERT_FALSE(found.unknownBootCode) << code.cic;
      EXPECT_EQ(found.order, order);
      ASSERT_EQ(found.sums.size(), 1u);
      // The CRCs' bytes stand where the file's order puts them.
      std::vector<uint8_t> want = Crc32Bytes(crc1, crc2);
      for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(found.sums[0].offsets[i], (0x10 + i) ^ order);
        EXPECT_EQ(found.sums[0].computed[i], want[i]);
        EXPECT_EQ(found.sums[0].stored[i], file[(0x10 + i) ^ order]);
      }
      PutRight(file, found.sums[0]);
      EXPECT_TRUE(FindRomChecksums(file).sums[0].right());
    }
  }
}

// Files cut at each edge a recogniser reads up to, with every system's marks where they fit:
// nothing is read past the end (the sanitizer build tells), and what is found fits the file.
TEST(RomChecksum, EveryRecogniserStaysWithinAFileCutAtItsEdges) {
  for (size_t size : {size_t{0}, size_t{3}, size_t{0x104}, size_t{0x18F}, size_t{0x200}, size_t{0x201}, size_t{0x7FFF},
                      size_t{0x8000}, size_t{0x8001}, size_t{0x8200}, size_t{0xFFFF}, size_t{0x10000}, size_t{0x100FFC},
                      size_t{0x101000}, size_t{0x101001}, size_t{0x101004}}) {
    std::vector<uint8_t> file = Noise(size, static_cast<uint32_t>(size));
    auto put = [&](size_t at, uint8_t value) {
      if (at < size) file[at] = value;
    };
    for (size_t i = 0; i < 4; ++i) put(i, "\x80\x37\x12\x40"[i]);
    for (size_t i = 0; i < 4; ++i) put(0x100 + i, "SEGA"[i]);
    put(0x148, 0);
    put(0x7FD5, 0x20);
    put(0xFFD5, 0x21);
    RomChecksums found = FindRomChecksums(file);
    for (const RomSum& sum : found.sums) {
      for (uint64_t offset : sum.offsets) EXPECT_LT(offset, size);
    }
  }
}

TEST(RomChecksum, OtherFilesAreNoRom) {
  EXPECT_EQ(FindRomChecksums({}).kind, RomKind::none);
  EXPECT_EQ(FindRomChecksums(Noise(1000, 11)).kind, RomKind::none);
  std::vector<uint8_t> large(kLargestRom + 1);
  Put(large, 0x100, "SEGA");
  EXPECT_EQ(FindRomChecksums(large).kind, RomKind::none);
}

}  // namespace
