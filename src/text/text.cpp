// The bounded text of the program.
#include "text/text.h"

#include <cstring>

Text Text::of(std::string_view piece) {
  Text text;
  text.append(piece);
  return text;
}

void Text::append(std::string_view piece) {
  size_t room = kTextCapacity - length;
  size_t count = piece.size() < room ? piece.size() : room;
  // An empty view may have no data at all, which memcpy must not be given.
  if (count == 0) return;
  std::memcpy(bytes + length, piece.data(), count);
  length = static_cast<uint8_t>(length + count);
}

void Text::push(char byte) {
  if (length < kTextCapacity) bytes[length++] = byte;
}

int Text::find(std::string_view piece) const {
  size_t at = view().find(piece);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

Text Text::left(int count) const {
  Text text;
  text.append(view().substr(0, count < 0 ? 0 : static_cast<size_t>(count)));
  return text;
}

void Text::dropFront(int count) {
  if (count <= 0) return;
  if (count >= length) {
    length = 0;
    return;
  }
  std::memmove(bytes, bytes + count, static_cast<size_t>(length - count));
  length = static_cast<uint8_t>(length - count);
}
