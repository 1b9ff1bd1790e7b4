// The bytes the tests build patches of: bytes by value, a little-endian word, a CRC-32 as the
// programs print it, and a UPS or BPS patch sealed with its three CRC-32s.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "text/crc32.h"

inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

inline std::string Le32(uint32_t v) {
  return Bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

// The CRC-32 of `bytes` in eight hexadecimal digits.
inline std::string Crc(const std::string& bytes) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", Crc32(0, bytes.data(), bytes.size()));
  return text;
}

// A UPS or BPS patch: `body` (its magic included), then the CRC-32s of the source, the target and
// of all before it.
inline std::string Sealed(const std::string& body, const std::string& source, const std::string& target) {
  std::string patch =
      body + Le32(Crc32(0, source.data(), source.size())) + Le32(Crc32(0, target.data(), target.size()));
  return patch + Le32(Crc32(0, patch.data(), patch.size()));
}
