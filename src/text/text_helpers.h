// Text and number helpers shared by the patch run and its commands.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/text.h"

// A copy of `text` with a to z replaced by A to Z; every other byte stays.
Text UpperText(const Text& text);
// The same change made to `text` itself, for the run loop, which upper-cases every line.
void UpperInPlace(Text& text);

// Decimal text of `n`, with "-" in front when negative.
Text LongToText(int32_t n);

// Upper-case hexadecimal text of `value`, with leading zeros up to `minDigits` digits.
Text HexText(uint32_t value, int minDigits = 1);

// Value of an upper-case hexadecimal text in 32-bit wrap-around arithmetic, -1 if any
// character is not 0 to 9 or A to F. The empty text is 0.
int32_t HexValue(const Text& text);
int32_t HexValue(std::string_view text);

// Value of a number text (leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, nothing after), 0 if the text is not such a number.
int32_t DecimalValue(const Text& text);

// True if the named file can be opened for reading and writing; the file is closed again.
bool FileCanOpen(const Text& name);
