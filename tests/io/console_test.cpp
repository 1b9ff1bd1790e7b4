// The screen glyphs: printable ASCII as itself, every other byte as a picture, never a control.
#include <gtest/gtest.h>

#include <string>

#include "io/glyphs.h"

namespace {

std::string Glyph(unsigned char byte) {
  char out[kMaxGlyphBytes];
  return std::string(out, PutGlyph(byte, out));
}

}  // namespace

TEST(Glyphs, ShowEveryByteAsAPrintableCharacter) {
  EXPECT_EQ(Glyph('A'), "A");
  EXPECT_EQ(Glyph(' '), " ");
  EXPECT_EQ(Glyph('~'), "~");
  EXPECT_EQ(Glyph(0x00), " ");
  EXPECT_EQ(Glyph(0x01), "\u263A");
  EXPECT_EQ(Glyph(0x0A), "\u25D9");
  EXPECT_EQ(Glyph(0x0D), "\u266A");
  EXPECT_EQ(Glyph(0x1B), "\u2190");
  EXPECT_EQ(Glyph(0x7F), "\u2302");
  EXPECT_EQ(Glyph(0x80), "\u00C7");
  EXPECT_EQ(Glyph(0x9B), "\u00A2");
  EXPECT_EQ(Glyph(0xB0), "\u2591");
  EXPECT_EQ(Glyph(0xE1), "\u00DF");
  EXPECT_EQ(Glyph(0xFE), "\u25A0");
  EXPECT_EQ(Glyph(0xFF), "\u00A0");
  for (int b = 0; b < 256; ++b) {
    std::string g = Glyph(static_cast<unsigned char>(b));
    unsigned char first = static_cast<unsigned char>(g[0]);
    EXPECT_FALSE(first < 0x20 || first == 0x7F) << "byte " << b;
    // No C1 control either: a two-byte form of U+0080 to U+009F starts with C2 8x or C2 9x.
    if (g.size() == 2 && first == 0xC2) {
      EXPECT_GE(static_cast<unsigned char>(g[1]), 0xA0) << "byte " << b;
    }
  }
}
