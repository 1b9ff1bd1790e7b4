// Adler-32 against zlib's adler32: every length around the lanes' block and the run between
// reductions, every alignment, any start value, and the bytes that make the sums largest.
#include "checksum/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

TEST(Adler32, AgreesWithZlib) {
  std::mt19937 random(20261225);
  std::vector<unsigned char> data(3 * 5552 + 200);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());
  std::vector<unsigned char> full(data.size(), 0xFF);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (size_t edge : {5552, 2 * 5552, 3 * 5552}) {
    for (size_t n = edge - 40; n <= edge + 40; ++n) lengths.push_back(n);
  }
  for (const auto* bytes : {&data, &full}) {
    for (uint32_t start : {1u, 0u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
      for (size_t length : lengths) {
        for (size_t align = 0; align < 4; ++align) {
          const unsigned char* at = bytes->data() + align;
          uLong expected = adler32(start, at, static_cast<uInt>(length));
          ASSERT_EQ(Adler32(start, at, length), expected)
              << length << " bytes at alignment " << align << " from " << start << (bytes == &full ? ", all FF" : "");
        }
      }
    }
  }
}

TEST(Adler32, GoesOnFromTheSumOfTheBytesBefore) {
  std::vector<unsigned char> data(20000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + i / 251);
  uint32_t whole = Adler32(1, data.data(), data.size());
  for (size_t split : {0, 1, 31, 32, 33, 5551, 5552, 5553, 19999}) {
    EXPECT_EQ(Adler32(Adler32(1, data.data(), split), data.data() + split, data.size() - split), whole) << split;
  }
}
