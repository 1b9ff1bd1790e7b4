// The screen glyphs: printable ASCII as itself, 80 to FF as code page 437 says, the control
// bytes as the screen font's pictures; never a control character.
#include "text/glyphs.h"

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
  const char* const pictures[32] = {
      " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022", "\u25D8", "\u25CB", "\u25D9",
      "\u2642", "\u2640", "\u266A", "\u266B", "\u263C", "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7",
      "\u25AC", "\u21A8", "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
  };
  for (int b = 0; b < 32; ++b) EXPECT_EQ(Glyph(static_cast<unsigned char>(b)), pictures[b]) << "byte " << b;
  EXPECT_EQ(Glyph(0x7F), "\u2302");
  // Two-byte and three-byte forms, spelt out.
  EXPECT_EQ(Glyph(0x14), "\xC2\xB6");
  EXPECT_EQ(Glyph(0x01), "\xE2\x98\xBA");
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
