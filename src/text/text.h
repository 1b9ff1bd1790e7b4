// The bounded text of the program: at most 255 single-byte characters of any value.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int kTextCapacity = 255;

// A Text never holds more than kTextCapacity bytes: whatever is appended beyond that is
// dropped, so a message built from several pieces keeps its first 255 characters.
struct Text {
  uint8_t length = 0;
  char bytes[kTextCapacity];

  static Text of(std::string_view piece);

  std::string_view view() const { return {bytes, length}; }
  bool empty() const { return length == 0; }
  bool equals(std::string_view other) const { return view() == other; }

  void append(std::string_view piece);
  void append(const Text& piece) { append(piece.view()); }
  void push(char byte);

  // The index of the first occurrence of `piece`, or -1.
  int find(std::string_view piece) const;
  // The first `count` characters (all of them if there are fewer).
  Text left(int count) const;
  // Removes the first `count` characters; asking for more than there are removes all.
  void dropFront(int count);
};
