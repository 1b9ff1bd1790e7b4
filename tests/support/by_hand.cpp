// IPS, UPS and BPS patches applied as the formats' facts say.
#include "support/by_hand.h"

#include <algorithm>
#include <cstdint>

namespace {

// The patch's bytes from `at` to `end`, read once each; `ok` falls at the first read past `end`.
struct Bytes {
  const std::string& patch;
  size_t at = 0;
  size_t end = 0;
  bool ok = true;

  uint8_t byte() {
    if (at >= end) {
      ok = false;
      return 0;
    }
    return static_cast<uint8_t>(patch[at++]);
  }
  uint32_t bigEndian(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | byte();
    return value;
  }
  // UPS's and BPS's numbers: seven bits a byte, the least significant first, the top bit set on
  // the last, one taken off after each group but the last.
  uint64_t number() {
    uint64_t n = 0;
    uint64_t shift = 1;
    for (int groups = 0; ok && groups < 10; ++groups) {
      uint8_t b = byte();
      n += (b & 0x7F) * shift;
      if ((b & 0x80) != 0) return n;
      shift <<= 7;
      n += shift;
    }
    ok = false;
    return 0;
  }
  bool starts(const std::string& magic) {
    if (patch.compare(0, magic.size(), magic) != 0) return false;
    at = magic.size();
    return true;
  }
};

// What UPS and BPS share: the magic, the two sizes, and the 12 bytes of checksums at the end.
bool SealedHead(Bytes& in, const std::string& magic, const std::string& old, uint64_t& target) {
  if (in.patch.size() < magic.size() + 12 || !in.starts(magic)) return false;
  in.end = in.patch.size() - 12;
  uint64_t source = in.number();
  target = in.number();
  return in.ok && source == old.size();
}

}  // namespace

bool IpsByHand(const std::string& patch, const std::string& old, std::string& made) {
  Bytes in{patch, 0, patch.size()};
  if (!in.starts("PATCH")) return false;
  made = old;
  while (in.ok && patch.compare(in.at, 3, "EOF") != 0) {
    uint32_t offset = in.bigEndian(3);
    uint32_t length = in.bigEndian(2);
    bool run = length == 0;
    if (run) length = in.bigEndian(2);
    if (!in.ok || (run && length == 0)) return false;
    // A record past the end grows the file, with zeros in any gap.
    if (made.size() < uint64_t{offset} + length) made.resize(offset + length, '\0');
    uint8_t value = run ? in.byte() : 0;
    for (uint32_t i = 0; i < length; ++i) made[offset + i] = static_cast<char>(run ? value : in.byte());
  }
  if (!in.ok) return false;
  in.at += 3;
  if (in.at == patch.size()) return true;
  // The extension: the size the file is cut or grown to.
  if (patch.size() - in.at != 3) return false;
  made.resize(in.bigEndian(3), '\0');
  return true;
}

bool UpsByHand(const std::string& patch, const std::string& old, std::string& made) {
  Bytes in{patch};
  uint64_t target = 0;
  if (!SealedHead(in, "UPS1", old, target)) return false;
  // Past the end of the input its bytes read as 0; the output has the output's size.
  made = old;
  made.resize(std::max<uint64_t>(old.size(), target), '\0');
  for (uint64_t position = 0; in.ok && in.at < in.end;) {
    position += in.number();
    for (uint8_t x = 1; in.ok && x != 0; ++position) {
      x = in.byte();
      // The closing zero changes nothing: it may stand just past the end.
      if (x == 0) continue;
      if (position >= made.size()) return false;
      made[position] = static_cast<char>(made[position] ^ x);
    }
  }
  made.resize(target);
  return in.ok && in.at == in.end;
}

bool BpsByHand(const std::string& patch, const std::string& old, std::string& made) {
  Bytes in{patch};
  uint64_t target = 0;
  if (!SealedHead(in, "BPS1", old, target)) return false;
  in.at += in.number();  // the metadata
  if (!in.ok || in.at > in.end) return false;
  made.clear();
  int64_t sourceCursor = 0;
  int64_t targetCursor = 0;
  while (in.ok && in.at < in.end) {
    uint64_t action = in.number();
    uint64_t length = (action >> 2) + 1;
    if (made.size() + length > target) return false;
    if ((action & 3) == 0) {
      if (made.size() + length > old.size()) return false;
      made += old.substr(made.size(), length);
    } else if ((action & 3) == 1) {
      for (uint64_t i = 0; i < length; ++i) made += static_cast<char>(in.byte());
    } else {
      uint64_t move = in.number();
      int64_t& cursor = (action & 3) == 2 ? sourceCursor : targetCursor;
      cursor += (move & 1) != 0 ? -static_cast<int64_t>(move >> 1) : static_cast<int64_t>(move >> 1);
      if (cursor < 0) return false;
      // A copy from the target is made byte by byte, so it may repeat what it writes.
      const std::string& from = (action & 3) == 2 ? old : made;
      for (uint64_t i = 0; i < length; ++i) {
        if (static_cast<uint64_t>(cursor) >= from.size()) return false;
        made += from[static_cast<size_t>(cursor++)];
      }
    }
  }
  return in.ok && in.at == in.end && made.size() == target;
}
