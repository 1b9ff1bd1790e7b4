// The text and number helpers of every program: upper-casing, decimal and hexadecimal text, and
// the readers of the script's numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

// A to Z for a to z; every other byte as it is.
char UpperOf(char byte);

// Replaces a to z by A to Z in `text` itself; every other byte stays. The run upper-cases
// every line, so the change is made in place rather than on a copy.
void UpperText(Text& text);

// Decimal text of `n`, with "-" in front when negative. "Long" means the program's long
// integers, which are 32 bits: line numbers, error counts, offsets and sizes all are.
Text LongToText(int32_t n);

// Upper-case hexadecimal text of `value`, with leading zeros up to `minDigits` digits.
Text HexText(uint32_t value, int minDigits = 1);
// The last `digits` upper-case hexadecimal digits of `value` at `to`, with leading zeros.
void PutHex(char* to, uint32_t value, int digits);

// Value of an upper-case hexadecimal text in 32-bit wrap-around arithmetic, -1 if any
// character is not 0 to 9 or A to F. The empty text is 0.
// It takes a view because PATCHBYTE reads its fields in place, without copying the line.
int32_t HexValue(std::string_view text);

// Value of a number text (leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, nothing after), 0 if the text is not such a number.
int32_t DecimalValue(const Text& text);

// The first index from `at` on where the `length` bytes at `left` and `right` differ, or `length`.
size_t FirstDifference(const char* left, const char* right, size_t at, size_t length);

// `text` as a JSON string: quotes, backslashes and control bytes escaped, other bytes as they are
// (a reader takes the text as UTF-8, a byte that is none as a replacement character).
std::string JsonString(std::string_view text);
