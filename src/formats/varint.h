// The variable-length numbers of UPS and BPS: seven bits a byte, least significant group
// first, the top bit set on the last byte, and one taken off after each group so that every
// number has exactly one encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Appends the encoding of `n`.
inline void PutVarint(std::string& out, uint64_t n) {
  for (;;) {
    auto group = static_cast<unsigned char>(n & 0x7F);
    n >>= 7;
    if (n == 0) {
      out += static_cast<char>(0x80 | group);
      return;
    }
    out += static_cast<char>(group);
    n -= 1;
  }
}

enum class VarintResult { read, endsInside, tooLarge };

// Reads the number at `bytes[at]`, not past `end`, and moves `at` past it.
inline VarintResult GetVarint(const unsigned char* bytes, size_t end, size_t& at, uint64_t& n) {
  n = 0;
  uint64_t shift = 1;
  for (int groups = 0;; ++groups) {
    if (at >= end) return VarintResult::endsInside;
    unsigned char b = bytes[at++];
    uint64_t part = b & 0x7Fu;
    // Ten groups carry 70 bits: a number needs more than 64 long before that.
    if (groups >= 10 || (part != 0 && part > (UINT64_MAX - n) / shift)) return VarintResult::tooLarge;
    n += part * shift;
    if ((b & 0x80) != 0) return VarintResult::read;
    if (shift > (UINT64_MAX >> 7)) return VarintResult::tooLarge;
    shift <<= 7;
    if (n > UINT64_MAX - shift) return VarintResult::tooLarge;
    n += shift;
  }
}
