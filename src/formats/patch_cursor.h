// A bounds-checked cursor over a patch's bytes, or over a section of them: every read says whether
// the bytes were there, and leaves the cursor where it was when they were not, so that no reader
// checks a bound itself. It reads every kind of number the formats use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/varint.h"

struct PatchCursor {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  // Reads stop here: the patch's end, or where its checksums begin.
  size_t end = 0;

  static PatchCursor over(std::span<const uint8_t> bytes) { return {bytes, 0, bytes.size()}; }

  size_t left() const { return end - at; }
  bool atEnd() const { return at >= end; }
  // Whether the bytes at the cursor are `word` (nothing is read).
  bool lookingAt(std::string_view word) const {
    return left() >= word.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data() + at), word.size()) == word;
  }
  bool skip(uint64_t count) {
    if (count > left()) return false;
    at += static_cast<size_t>(count);
    return true;
  }
  bool byte(uint8_t& value) {
    if (atEnd()) return false;
    value = bytes[at++];
    return true;
  }
  bool piece(uint64_t count, std::span<const uint8_t>& taken) {
    if (count > left()) return false;
    taken = bytes.subspan(at, static_cast<size_t>(count));
    at += static_cast<size_t>(count);
    return true;
  }
  // `count` bytes (at most 4), most significant first.
  bool bigEndian(int count, uint32_t& value) {
    if (left() < static_cast<size_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[at++];
    return true;
  }
  // Four bytes, least significant first.
  bool littleEndian32(uint32_t& value) {
    if (left() < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    at += 4;
    return true;
  }
  // A variable-length number of UPS and BPS.
  VarintResult number(uint64_t& n) {
    size_t from = at;
    VarintResult result = GetVarint(bytes.data(), end, from, n);
    if (result == VarintResult::read) at = from;
    return result;
  }
  // An integer of VCDIFF: seven bits a byte, the most significant first, every byte but the last
  // with its top bit set.
  VarintResult vcdiffInteger(uint64_t& n) {
    size_t from = at;
    n = 0;
    for (;;) {
      if (from >= end) return VarintResult::endsInside;
      uint8_t b = bytes[from++];
      if (n > (UINT64_MAX >> 7)) return VarintResult::tooLarge;
      n = n << 7 | (b & 0x7Fu);
      if ((b & 0x80) == 0) break;
    }
    at = from;
    return VarintResult::read;
  }
};
