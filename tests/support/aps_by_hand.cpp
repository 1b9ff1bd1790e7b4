// APS patches applied as the formats' facts say.
#include "support/aps_by_hand.h"

#include <algorithm>

namespace {

uint32_t Le(const std::string& p, size_t at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(p[at + static_cast<size_t>(i)]);
  return v;
}

}  // namespace

uint16_t Crc16BitByBit(const std::string& bytes) {
  uint16_t crc = 0xFFFF;
  for (unsigned char c : bytes) {
    crc ^= static_cast<uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

bool ApsN64ByHand(const std::string& patch, const std::string& old, std::string& made) {
  if (patch.size() < 61 || patch.compare(0, 5, "APS10") != 0 || patch[6] != 0) return false;
  int type = patch[5];
  if (type != 0 && type != 1) return false;
  size_t at = type == 1 ? 74 : 57;
  if (patch.size() < at + 4) return false;
  if (type == 1 &&
      (old.size() < 0x3F || patch.compare(58, 3, old, 0x3C, 3) != 0 || patch.compare(61, 8, old, 0x10, 8) != 0)) {
    return false;
  }
  uint32_t size = Le(patch, at, 4);
  at += 4;
  made = old;
  made.resize(size, '\0');
  while (at < patch.size()) {
    if (patch.size() - at < 5) return false;
    uint32_t offset = Le(patch, at, 4);
    size_t length = static_cast<uint8_t>(patch[at + 4]);
    at += 5;
    std::string bytes;
    if (length != 0) {
      if (patch.size() - at < length) return false;
      bytes = patch.substr(at, length);
      at += length;
    } else {
      if (patch.size() - at < 2 || patch[at + 1] == 0) return false;
      bytes.assign(static_cast<uint8_t>(patch[at + 1]), patch[at]);
      at += 2;
    }
    if (uint64_t{offset} + bytes.size() > size) return false;
    made.replace(offset, bytes.size(), bytes);
  }
  return true;
}

bool ApsGbaByHand(const std::string& patch, const std::string& old, std::string& made, bool backwards) {
  constexpr size_t kBlock = 65536;
  if (patch.size() < 12 || patch.compare(0, 4, "APS1") != 0 || (patch.size() - 12) % (kBlock + 8) != 0) return false;
  uint32_t source = Le(patch, 4, 4);
  uint32_t target = Le(patch, 8, 4);
  if (backwards) std::swap(source, target);
  if (old.size() != source) return false;
  made = old;
  made.resize(target, '\0');
  for (size_t at = 12; at < patch.size(); at += kBlock + 8) {
    uint32_t offset = Le(patch, at, 4);
    uint16_t before = static_cast<uint16_t>(Le(patch, at + (backwards ? 6 : 4), 2));
    uint16_t after = static_cast<uint16_t>(Le(patch, at + (backwards ? 4 : 6), 2));
    std::string was = offset < old.size() ? old.substr(offset, kBlock) : "";
    if (Crc16BitByBit(was) != before) return false;
    for (size_t i = 0; i < kBlock && offset + i < target; ++i) {
      char in = offset + i < old.size() ? old[offset + i] : '\0';
      made[offset + i] = static_cast<char>(in ^ patch[at + 8 + i]);
    }
    std::string now = offset < made.size() ? made.substr(offset, kBlock) : "";
    if (Crc16BitByBit(now) != after) return false;
  }
  return true;
}
