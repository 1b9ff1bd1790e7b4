// The 16-bit CRC of GBA patches, a byte at a time by a table of the 256 remainders.
#include "checksum/crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> kTable = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto r = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) r = static_cast<uint16_t>((r & 0x8000) != 0 ? (r << 1) ^ 0x1021 : r << 1);
    table[byte] = r;
  }
  return table;
}();

}  // namespace

uint16_t Crc16(uint16_t crc, const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < length; ++i) crc = static_cast<uint16_t>(crc << 8 ^ kTable[(crc >> 8 ^ p[i]) & 0xFF]);
  return crc;
}
