// The screen glyphs: printable ASCII as itself, 80 to FF as code page 437 says, the control
// bytes as the screen font's pictures; never a control character.
#include "io/glyphs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/scratch_dir.h"

namespace {

std::string Glyph(unsigned char byte) {
  char out[kMaxGlyphBytes];
  return std::string(out, PutGlyph(byte, out));
}

// The UTF-8 form of a code point below U+10000.
std::string Utf8(unsigned point) {
  char out[3];
  if (point < 0x80) return std::string(1, static_cast<char>(point));
  if (point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (point >> 6));
    out[1] = static_cast<char>(0x80 | (point & 0x3F));
    return std::string(out, 2);
  }
  out[0] = static_cast<char>(0xE0 | (point >> 12));
  out[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (point & 0x3F));
  return std::string(out, 3);
}

// The bytes 80 to FF as the host's own converter reads code page 437, one line each.
std::string IconvHighHalf(std::string& why) {
  ScratchDir dir;
  std::string lines;
  for (int b = 0x80; b <= 0xFF; ++b) lines += std::string(1, static_cast<char>(b)) + "\n";
  dir.write("high", lines);
  std::string command = "iconv -f CP437 -t UTF-8 " + dir.at("high") + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    why = "popen failed";
    return "";
  }
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  if (pclose(pipe) != 0) why = "iconv failed: " + out;
  return out;
}

}  // namespace

TEST(Glyphs, PrintableAsciiIsItself) {
  for (int b = 0x20; b <= 0x7E; ++b) EXPECT_EQ(Glyph(static_cast<unsigned char>(b)), std::string(1, char(b)));
}

TEST(Glyphs, ControlBytesShowAsTheScreenFontsPictures) {
  // The screen font's pictures for 00 to 1F (00 is blank) and 7F.
  const unsigned pictures[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
      0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
  };
  for (int b = 0; b < 32; ++b) EXPECT_EQ(Glyph(static_cast<unsigned char>(b)), Utf8(pictures[b])) << "byte " << b;
  EXPECT_EQ(Glyph(0x7F), Utf8(0x2302));
}

TEST(Glyphs, HighBytesAreCodePage437AsTheHostConvertsIt) {
  std::string why;
  std::string converted = IconvHighHalf(why);
  if (!why.empty()) GTEST_SKIP() << "no CP437 converter on this host: " << why;
  size_t start = 0;
  for (int b = 0x80; b <= 0xFF; ++b) {
    size_t end = converted.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "iconv gave fewer lines than bytes";
    EXPECT_EQ(Glyph(static_cast<unsigned char>(b)), converted.substr(start, end - start)) << "byte " << b;
    start = end + 1;
  }
}

TEST(Glyphs, NoByteBecomesAControlCharacter) {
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
