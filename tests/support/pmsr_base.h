// The one file a PMSR patch is for, as the tests stand it in: 40 MiB whose CRC-32 is the one the
// format names, its last four bytes chosen to give it.
#pragma once

#include <cstdint>
#include <string>

#include "checksum/crc32.h"

inline constexpr uint64_t kPmsrBaseSize = 41943040;
inline constexpr uint32_t kPmsrBaseCrc = 0xA7F5CD7E;

// The four bytes that, after `prefix`, give the CRC-32 `wanted`: each step of the CRC's register
// is undone from the end by the table entry its top byte names, and the bytes then follow
// forwards from the prefix's register.
inline std::string CrcForcingBytes(const std::string& prefix, uint32_t wanted) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t index[4];
  uint32_t reg = ~wanted;
  for (int step = 3; step >= 0; --step) {
    uint32_t j = 0;
    while ((table[j] >> 24) != (reg >> 24)) ++j;
    index[step] = j;
    reg = (reg ^ table[j]) << 8;
  }
  reg = ~Crc32(0, prefix.data(), prefix.size());
  std::string bytes;
  for (uint32_t j : index) {
    bytes += static_cast<char>((reg ^ j) & 0xFF);
    reg = (reg >> 8) ^ table[j];
  }
  return bytes;
}

// The base: a sparse pattern, then the four bytes that give its CRC-32.
inline std::string PmsrBase() {
  std::string base(kPmsrBaseSize - 4, '\0');
  for (size_t i = 0; i < base.size(); i += 4096) base[i] = static_cast<char>(i >> 12);
  return base + CrcForcingBytes(base, kPmsrBaseCrc);
}
