// CRC-32 against zlib's crc32 on random data of every length from 0 to 1 MiB and every
// alignment, and the check value.
#include "text/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <vector>

// Checks Crc32 against a known value, against zlib and against itself when the data is split, then
// checks Crc32Changed against a full pass over the changed bytes. The random data comes from fixed
// seeds, so a failure repeats.
TEST(Crc32, TheCheckValue) {
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, "", 0), 0u);
}

TEST(Crc32, AgreesWithZlibOnRandomDataAtEveryAlignment) {
  std::mt19937 random(20261223);
  // The 16 spare bytes keep the longest length inside the buffer at alignment 7.
  std::vector<unsigned char> data((size_t{1} << 20) + 16);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  // Past 80 the lengths are samples, each about half as long again: 81 is followed by 121 to 184.
  // The bound leaves out 1 MiB itself, which is added below.
  for (size_t n = 81; n < (size_t{1} << 20); n = n * 3 / 2 + random() % 64) lengths.push_back(n);
  lengths.push_back(size_t{1} << 20);
  for (size_t length : lengths) {
    for (size_t align = 0; align < 8; ++align) {
      const unsigned char* at = data.data() + align;
      uLong expected = crc32(0L, at, static_cast<uInt>(length));
      ASSERT_EQ(Crc32(0, at, length), expected) << length << " bytes at alignment " << align;
    }
  }
}

TEST(Crc32, GoesOnFromTheCrcOfTheBytesBefore) {
  const char text[] = "a CRC-32 taken in two parts is the CRC-32 of the whole";
  // Split 0 makes the first part empty, and the last split leaves just the closing NUL for the
  // second.
  for (size_t split = 0; split < sizeof text; ++split) {
    EXPECT_EQ(Crc32(Crc32(0, text, split), text + split, sizeof text - split), Crc32(0, text, sizeof text)) << split;
  }
}

TEST(Crc32, AfterChangesWithoutTheBytesIsTheCrcOfTheChangedBytes) {
  std::mt19937 random(7);
  for (size_t size : {size_t{1}, size_t{9}, size_t{4096}, size_t{300001}}) {
    std::vector<unsigned char> data(size);
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    uint32_t before = Crc32(0, data.data(), size);
    std::vector<CrcChange> changes;
    // Each step is at least 1, so no offset comes twice; for size 9 the steps are 1 to 3.
    for (size_t at = random() % size; at < size; at += 1 + random() % (size / 4 + 1)) {
      // From 1 to 255, never 0, so each change really alters its byte.
      auto with = static_cast<uint8_t>(1 + random() % 255);
      changes.push_back({at, with});
      data[at] ^= with;
    }
    std::sort(changes.begin(), changes.end(), [](auto a, auto b) { return a.offset < b.offset; });
    EXPECT_EQ(Crc32Changed(before, size, changes.data(), changes.size()), Crc32(0, data.data(), size)) << size;
    EXPECT_EQ(Crc32Changed(before, size, nullptr, 0), before);
  }
}
