// The number and text helpers against tables of cases and their boundary values.
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the bytes out, so the result outlives a temporary Text such as the one LongToText
// returns.
std::string Str(const Text& text) { return std::string(text.view()); }

std::string Upper(const std::string& bytes) {
  Text text = Text::of(bytes);
  UpperText(text);
  return Str(text);
}

// The value is signed, so a hex text with the top bit set is listed as a negative number: FFFFFFFE
// is -2.
struct NumberCase {
  std::string text;
  int32_t value;
};

}  // namespace

TEST(UpperText, ChangesOnlyLettersAToZ) {
  EXPECT_EQ(Upper("filename=a.exe"), "FILENAME=A.EXE");
  // The bytes just outside a to z and A to Z stay, and so does E4, which is 'd' with the high bit
  // set.
  EXPECT_EQ(Upper("\x84\xe4{}`@[z"), "\x84\xe4{}`@[Z");
  EXPECT_EQ(Upper(""), "");
}

TEST(UpperText, AgreesWithTheRuleForEveryByteAtEveryPosition) {
  // Lines are upper-cased eight bytes at a time: every byte value must come out right in every
  // position of a word and of the tail after the last whole word, whatever its neighbours are.
  const char neighbours[] = {'a', 'z', '`', '{', '@', '[', '\x00', '\x7f', '\x80', '\xe1', '\xfa', '\xff'};
  int wrong = 0;
  // Length 25 is three whole words of eight and a tail of one byte.
  for (size_t length = 1; length <= 25; ++length) {
    // The fills sit at the edges of the letter ranges or, like E1 and FA, are 'a' and 'z' with the
    // high bit set, so a carry or a lost high bit in one byte would show in the next.
    for (char fill : neighbours) {
      for (size_t at = 0; at < length; ++at) {
        for (int byte = 0; byte < 256; ++byte) {
          std::string input(length, fill);
          input[at] = static_cast<char>(byte);
          std::string expected = input;
          for (char& c : expected) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
          }
          // The count goes up only on a mismatch, and only the first five are printed, as about a
          // million inputs are tried.
          if (Upper(input) != expected && ++wrong <= 5) {
            ADD_FAILURE() << "byte " << byte << " at " << at << " of " << length << " among " << int(fill);
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LongToText, GivesDecimalDigits) {
  EXPECT_EQ(Str(LongToText(0)), "0");
  EXPECT_EQ(Str(LongToText(12)), "12");
  EXPECT_EQ(Str(LongToText(-1)), "-1");
  EXPECT_EQ(Str(LongToText(2147483647)), "2147483647");
  // INT32_MIN has no positive counterpart in 32 bits, so its digits can't come from a plain
  // negation.
  EXPECT_EQ(Str(LongToText(INT32_MIN)), "-2147483648");
}

// A text with any other character gives -1, the same value as FFFFFFFF, so the result alone
// doesn't tell the two apart. The empty text gives 0.
TEST(HexValue, ReadsUpperCaseDigitsWithWrapAround) {
  const NumberCase cases[] = {
      {"", 0},
      {"0", 0},
      {"1A", 26},
      {"1A2", 0x1A2},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"80000000", INT32_MIN},
      {"FFFFFFFE", -2},
      {"FFFFFFFF", -1},
      {"123456789", 0x23456789},  // only the last eight digits count
      {"1FFFFFFFF", -1},
      {"1a", -1},
      {" 1A", -1},
      {"1A ", -1},
      {"$1A", -1},
      {"-1", -1},
      {"G", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexValue(c.text), c.value) << '"' << c.text << '"';
}

// The minimum pads but never cuts: 0x12345678 with a minimum of 4 keeps its eight digits.
TEST(HexText, GivesUpperCaseDigitsWithLeadingZerosUpToTheMinimum) {
  struct Case {
    uint32_t value;
    int minDigits;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, "0"},
      {0, 2, "00"},
      {0xA, 2, "0A"},
      {0x10, 1, "10"},
      {0x1A2, 8, "000001A2"},
      {0x12345678, 4, "12345678"},
      {0xFFFFFFFF, 1, "FFFFFFFF"},
      {0xFF, 0, "FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexText(c.value, c.minDigits).view(), c.text) << c.value << ", " << c.minDigits;
  // Exactly the digits asked for, the high ones dropped.
  char out[4] = {'x', 'x', 'x', 'x'};
  // The x bytes left behind the two digits show that no terminator is written.
  PutHex(out, 0x1A2, 2);
  EXPECT_EQ(std::string(out, 4), "A2xx");
}

// Leading spaces, then one sign, then $ for hex digits of either case are accepted; refused texts
// give 0. Leading zeros don't count towards the eight hex digits, and $FFFFFFFF wraps to -1, while
// a decimal number outside the int32_t range is refused.
TEST(DecimalValue, AcceptsOnlyWholeNumberTexts) {
  const NumberCase cases[] = {
      {"1024", 1024},
      {" 1024", 1024},
      {"   1024", 1024},
      {"$400", 1024},
      {"$00000400", 1024},
      {"$ff", 255},
      {"0001024", 1024},
      {"+1024", 1024},
      {"-5", -5},
      {"-$400", -1024},
      {"$FFFFFFFF", -1},
      {"$000000000FFFFFFFF", -1},
      {"$12345678", 0x12345678},
      {"$0012345678", 0x12345678},
      {"$100000000", 0},  // nine significant digits
      {"$123456789", 0},
      {"$00123456789", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"1024 ", 0},
      {"\t1024", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"$", 0},
      {"12K", 0},
      {"10.5", 0},
      {"$G", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(Text::of(c.text)), c.value) << '"' << c.text << '"';
}
