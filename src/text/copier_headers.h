// The copier headers a file may carry before the bytes a patch or a script is for: what kind each
// is, how long, and how a file shows it (by its first bytes, or by a size a header makes odd).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct CopierHeader {
  const char* kind;
  // The header's first bytes; empty where the header is told by the file's size.
  std::string_view start;
  uint64_t length;
};

inline constexpr CopierHeader kCopierHeaders[] = {
    {.kind = "SNES", .start = "", .length = 512},
    {.kind = "iNES", .start = {"NES\x1A", 4}, .length = 16},
    {.kind = "fwNES", .start = {"FDS\x1A", 4}, .length = 16},
    {.kind = "Atari Lynx", .start = "LYNX", .length = 64},
};

// Whether a file of `size` bytes that begins with `first` carries the header: a SNES copier's
// makes the size 512 more than a multiple of 1024; the others begin with their own bytes.
inline bool CarriesHeader(const CopierHeader& header, uint64_t size, std::span<const uint8_t> first) {
  if (size <= header.length) return false;
  if (header.start.empty()) return size % 1024 == header.length;
  if (first.size() < header.start.size()) return false;
  for (size_t i = 0; i < header.start.size(); ++i) {
    if (static_cast<uint8_t>(header.start[i]) != first[i]) return false;
  }
  return true;
}

// The kinds of header `length` bytes long, as the messages name them ("iNES or fwNES"); empty
// where no header is that long.
inline std::string HeaderKindsOf(uint64_t length) {
  std::string kinds;
  for (const CopierHeader& header : kCopierHeaders) {
    if (header.length == length) kinds += (kinds.empty() ? "" : " or ") + std::string(header.kind);
  }
  return kinds;
}

// Every kind, as "SNES, iNES, fwNES, Atari Lynx".
inline std::string HeaderKindList() {
  std::string kinds;
  for (const CopierHeader& header : kCopierHeaders) kinds += (kinds.empty() ? "" : ", ") + std::string(header.kind);
  return kinds;
}
