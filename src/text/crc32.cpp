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

namespace {

// a * b modulo the polynomial, both reflected (x^0 is the top bit).
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1u) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, for k from 0 to 63: enough for any count of bytes below 2^60.
constexpr auto kPowers = [] {
  struct Powers {
    uint32_t of[64];
  } powers{};
  uint32_t p = 1u << 30;  // x^1
  for (int k = 0; k < 64; ++k) {
    powers.of[k] = p;
    p = MultiplyModP(p, p);
  }
  return powers;
}();

// The CRC register after `bytes` zero bytes more, from `state` (no start value, no complement):
// the register times x^(8 * bytes).
uint32_t AfterZeros(uint32_t state, uint64_t bytes) {
  uint64_t bits = bytes;
  for (int k = 3; bits != 0 && state != 0; bits >>= 1, ++k) {
    if ((bits & 1u) != 0) state = MultiplyModP(kPowers.of[k & 63], state);
  }
  return state;
}

}  // namespace

uint32_t Crc32Changed(uint32_t crc, uint64_t size, const CrcChange* changes, size_t count) {
  // The register over a message of zeros but for the changes, which is what they add.
  uint32_t state = 0;
  uint64_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    state = AfterZeros(state, changes[i].offset - at);
    state = (state >> 8) ^ kTables.at[0][(state ^ changes[i].with) & 0xFFu];
    at = changes[i].offset + 1;
  }
  return crc ^ AfterZeros(state, size - at);
}
