// Text and number helpers shared by the patch run and its commands.
#include "text/text_helpers.h"

#include <cstring>
#include <string_view>

namespace {

constexpr uint64_t kLargestMagnitude = 2147483648u;

// Digit values of the hexadecimal characters 0 to 9 and A to F; -1 for every other byte.
constexpr auto kHexDigits = [] {
  struct Table {
    int8_t of[256];
  } table{};
  for (int c = 0; c < 256; ++c) {
    table.of[c] = static_cast<int8_t>(c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1);
  }
  return table;
}();

int HexDigit(char digit) { return kHexDigits.of[static_cast<unsigned char>(digit)]; }

int32_t DecimalDigits(std::string_view digits, bool negative) {
  if (digits.empty()) return 0;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > kLargestMagnitude) return 0;
  }
  if (!negative && value == kLargestMagnitude) return 0;
  int64_t signedValue = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  return static_cast<int32_t>(signedValue);
}

// "$" numbers are 32-bit patterns of at most eight significant digits.
int32_t DollarDigits(std::string_view digits, bool negative) {
  if (digits.empty()) return 0;
  uint32_t value = 0;
  int significant = 0;
  for (char c : digits) {
    int digit = HexDigit(UpperOf(c));  // "$" numbers may use either case
    if (digit < 0) return 0;
    if (significant == 0 && digit == 0) continue;
    if (++significant > 8) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

char UpperOf(char byte) { return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - ('a' - 'A')) : byte; }

void UpperText(Text& text) {
  for (int i = 0; i < text.length; ++i) text.bytes[i] = UpperOf(text.bytes[i]);
}

Text LongToText(int32_t n) {
  char digits[12];
  int count = 0;
  uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  Text text;
  if (n < 0) text.push('-');
  while (count > 0) text.push(digits[--count]);
  return text;
}

void PutHex(char* to, uint32_t value, int digits) {
  static constexpr char kDigitChars[] = "0123456789ABCDEF";
  for (int k = digits - 1; k >= 0; --k, value >>= 4) to[k] = kDigitChars[value & 0xFu];
}

Text HexText(uint32_t value, int minDigits) {
  int count = 1;
  while (count < 8 && value >> (4 * count) != 0) ++count;
  Text text;
  int digits = count > minDigits ? count : minDigits;
  text.length = static_cast<uint8_t>(digits < kTextCapacity ? digits : kTextCapacity);
  PutHex(text.bytes, value, text.length);
  return text;
}

int32_t HexValue(std::string_view text) {
  // Every PATCHBYTE line reads three of these, so the digits come from a table.
  uint32_t value = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return -1;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}

int32_t DecimalValue(const Text& text) {
  std::string_view rest = text.view();
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '$') return DollarDigits(rest.substr(1), negative);
  return DecimalDigits(rest, negative);
}

size_t FirstDifference(const char* left, const char* right, size_t at, size_t length) {
  // Eight bytes at a time: the lowest set byte of the difference is the first that differs.
  for (; at + 8 <= length; at += 8) {
    uint64_t leftWord;
    uint64_t rightWord;
    std::memcpy(&leftWord, left + at, 8);
    std::memcpy(&rightWord, right + at, 8);
    if (leftWord != rightWord) return at + static_cast<size_t>(__builtin_ctzll(leftWord ^ rightWord) / 8);
  }
  while (at < length && left[at] == right[at]) ++at;
  return at;
}

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
