// The bytes the tests build patches of: bytes by value, a little-endian word, a CRC-32 as the
// programs print it, UPS's and BPS's numbers, a UPS or BPS patch sealed with its three CRC-32s,
// and a VCDIFF window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "checksum/crc32.h"
#include "formats/varint.h"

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

// A number as UPS and BPS write it.
inline std::string Varint(uint64_t n) {
  std::string out;
  PutVarint(out, n);
  return out;
}

// A UPS or BPS patch: `body` (its magic included), then the CRC-32s of the source, the target and
// of all before it.
inline std::string Sealed(const std::string& body, const std::string& source, const std::string& target) {
  std::string patch =
      body + Le32(Crc32(0, source.data(), source.size())) + Le32(Crc32(0, target.data(), target.size()));
  return patch + Le32(Crc32(0, patch.data(), patch.size()));
}

// VCDIFF's integers: seven bits a byte, the most significant first.
inline std::string Vint(uint64_t n) {
  std::string groups;
  do {
    groups.insert(groups.begin(), static_cast<char>((n & 0x7F) | (groups.empty() ? 0 : 0x80)));
    n >>= 7;
  } while (n != 0);
  return groups;
}

// Adler-32 as the format defines it, written here from its definition.
inline uint32_t Adler(const std::string& bytes) {
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

inline std::string Be32(uint32_t v) {
  return Bytes({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

// A VCDIFF window from `segment` bytes of the source at `position` that makes `made` with these
// sections (their Adler-32 where the indicator asks for it).
inline std::string VcdiffWindow(uint64_t segment, const std::string& made, const std::string& data,
                                const std::string& inst, const std::string& addr, int indicator = 0x05,
                                int compressed = 0, uint64_t position = 0) {
  std::string body = Vint(made.size()) + static_cast<char>(compressed) + Vint(data.size()) + Vint(inst.size()) +
                     Vint(addr.size()) + ((indicator & 0x04) != 0 ? Be32(Adler(made)) : "") + data + inst + addr;
  std::string window(1, static_cast<char>(indicator));
  if ((indicator & 0x03) != 0) window += Vint(segment) + Vint(position);
  return window + Vint(body.size()) + body;
}

// The head of a VCDIFF patch with no secondary compressor and no application header.
inline const std::string kVcdiffHead = std::string("\xD6\xC3\xC4\x00", 4) + '\0';

// A DPS patch for a file of `size` bytes: its header, then `records`; a record of `data` at `at`,
// and one that copies `length` bytes of the file from `from` to `at`.
inline std::string Dps(uint32_t size, const std::string& records) {
  return std::string(64, 'n') + std::string(64, 'a') + std::string(64, 'v') + Bytes({0, 1}) + Le32(size) + records;
}
inline std::string DpsBytes(uint32_t at, const std::string& data) {
  return Bytes({1}) + Le32(at) + Le32(static_cast<uint32_t>(data.size())) + data;
}
inline std::string DpsCopy(uint32_t at, uint32_t from, uint32_t length) {
  return Bytes({0}) + Le32(at) + Le32(from) + Le32(length);
}

// A PMSR record: `data` at `at`.
inline std::string PmsrRecord(uint32_t at, const std::string& data) {
  return Be32(at) + Be32(static_cast<uint32_t>(data.size())) + data;
}
