// The PC screen font's glyph for every byte.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint16_t kGlyphs[256];

// Longest UTF-8 form of one glyph.
inline constexpr size_t kMaxGlyphBytes = 3;

// Writes the UTF-8 form of the glyph of `byte` at `out`; returns the number of bytes.
inline size_t PutGlyph(unsigned char byte, char* out) {
  uint16_t point = kGlyphs[byte];
  if (point < 0x80) {
    out[0] = static_cast<char>(point);
    return 1;
  }
  if (point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (point >> 6));
    out[1] = static_cast<char>(0x80 | (point & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (point >> 12));
  out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (point & 0x3F));
  return 3;
}
