// CRC-32, eight bytes a step: a table for each of the eight positions of a byte in the step.
#include "text/crc32.h"

#include <bit>
#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// The step below reads its eight bytes as two little-endian words.
static_assert(std::endian::native == std::endian::little);

struct Tables {
  uint32_t at[8][256];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kPolynomial : 0u);
    t.at[0][byte] = crc;
  }
  for (int k = 1; k < 8; ++k) {
    for (int byte = 0; byte < 256; ++byte)
      t.at[k][byte] = (t.at[k - 1][byte] >> 8) ^ t.at[0][t.at[k - 1][byte] & 0xFFu];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32(uint32_t crc, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  crc = ~crc;
  for (; length >= 8; at += 8, length -= 8) {
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + 4, 4);
    low ^= crc;
    crc = kTables.at[7][low & 0xFFu] ^ kTables.at[6][(low >> 8) & 0xFFu] ^ kTables.at[5][(low >> 16) & 0xFFu] ^
          kTables.at[4][low >> 24] ^ kTables.at[3][high & 0xFFu] ^ kTables.at[2][(high >> 8) & 0xFFu] ^
          kTables.at[1][(high >> 16) & 0xFFu] ^ kTables.at[0][high >> 24];
  }
  for (; length > 0; ++at, --length) crc = (crc >> 8) ^ kTables.at[0][(crc ^ *at) & 0xFFu];
  return ~crc;
}
