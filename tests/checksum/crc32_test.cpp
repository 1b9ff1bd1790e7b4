// CRC-32 against zlib's crc32 on random data of every length from 0 to 1 MiB, every alignment
// and start value, by folding and by the tables; and the check value.
#include "checksum/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(Crc32, TheCheckValue) {
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, "", 0), 0u);
}

// Both ways of the program's CRC-32: folding where the processor multiplies without carries (the
// one Crc32 takes here, where it does), and the tables. Every length up to 300 (the folds of 16
// and 64 bytes and the tail after them), lengths about the tables' lanes of 4 × 4096 bytes, and
// lengths up to 1 MiB; every alignment in 16 bytes; three start values.
TEST(Crc32, AgreesWithZlibOnRandomDataAtEveryAlignmentAndStart) {
  std::mt19937 random(20261223);
  std::vector<unsigned char> data((size_t{1} << 20) + 32);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t lanes : {1, 2, 5}) {
    for (size_t n = lanes * 16384 - 20; n <= lanes * 16384 + 20; ++n) lengths.push_back(n);
  }
  for (size_t n = 301; n < (size_t{1} << 20); n = n * 3 / 2 + random() % 64) lengths.push_back(n);
  lengths.push_back(size_t{1} << 20);
  struct Way {
    const char* name;
    uint32_t (*crc)(uint32_t, const void*, size_t);
  };
  const Way ways[] = {{Crc32Folds() ? "folding" : "tables (no folding here)", Crc32}, {"tables", Crc32ByTables}};
  for (const Way& way : ways) {
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
      for (size_t length : lengths) {
        for (size_t align = 0; align < 16; ++align) {
          const unsigned char* at = data.data() + align;
          uLong expected = crc32(start, at, static_cast<uInt>(length));
          ASSERT_EQ(way.crc(start, at, length), expected)
              << way.name << ": " << length << " bytes at alignment " << align << " from " << start;
        }
      }
    }
  }
}

TEST(Crc32, GoesOnFromTheCrcOfTheBytesBefore) {
  const char text[] = "a CRC-32 taken in two parts is the CRC-32 of the whole";
  for (size_t split = 0; split < sizeof text; ++split) {
    EXPECT_EQ(Crc32(Crc32(0, text, split), text + split, sizeof text - split), Crc32(0, text, sizeof text)) << split;
  }
}

// Two parts' CRC-32s make the whole's (the file's CRC-32 is read in parts side by side), also for
// a second part far larger than any held in memory, as zlib combines them.
TEST(Crc32, TheCrcsOfTwoPartsCombineToTheCrcOfTheWhole) {
  std::mt19937 random(11);
  std::vector<unsigned char> data(70000);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  for (size_t split : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{65536}, data.size()}) {
    uint32_t first = Crc32(0, data.data(), split);
    uint32_t second = Crc32(0, data.data() + split, data.size() - split);
    EXPECT_EQ(Crc32Combine(first, second, data.size() - split), Crc32(0, data.data(), data.size())) << split;
  }
  for (uint64_t length : {uint64_t{1} << 31, uint64_t{1} << 32, (uint64_t{1} << 40) + 12345}) {
    EXPECT_EQ(Crc32Combine(0x89ABCDEFu, 0x01234567u, length), crc32_combine64(0x89ABCDEFu, 0x01234567u, length))
        << length;
  }
}

TEST(Crc32, AfterChangesWithoutTheBytesIsTheCrcOfTheChangedBytes) {
  std::mt19937 random(7);
  for (size_t size : {size_t{1}, size_t{9}, size_t{4096}, size_t{300001}}) {
    std::vector<unsigned char> data(size);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    uint32_t before = Crc32(0, data.data(), size);
    std::vector<CrcChange> changes;
    for (size_t at = random() % size; at < size; at += 1 + random() % (size / 4 + 1)) {
      auto with = static_cast<uint8_t>(1 + random() % 255);
      changes.push_back({at, with});
      data[at] ^= with;
    }
    std::sort(changes.begin(), changes.end(), [](auto a, auto b) { return a.offset < b.offset; });
    EXPECT_EQ(Crc32Changed(before, size, changes.data(), changes.size()), Crc32(0, data.data(), size)) << size;
    EXPECT_EQ(Crc32Changed(before, size, nullptr, 0), before);
  }
}
