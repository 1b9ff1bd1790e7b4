// The file a patch is read against or written for, and the bytes a patch changes in it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/file_bytes.h"
#include "io/file_crc.h"

// One byte that differs after a patch or a run: where, the file's byte there, and the new one.
struct ByteChange {
  uint32_t offset;
  unsigned char before;
  unsigned char now;
};

// The file a patch is read against, or written for: its bytes, and what the host does with the
// pages a pass over them has left behind (natively a mapping's are given back, so that memory
// follows the changes and not the file). Without a host, nothing.
struct PatchSource {
  std::span<const uint8_t> bytes;
  // The file's bytes may stand in another order: the source's byte at `o` is bytes[o ^ order]
  // (an N64 ROM held with each pair of bytes swapped: 1; with each word reversed: 3).
  uint32_t order = 0;
  // The file's name on disk, for a format whose patches name their files (VCDIFF).
  std::string_view name;
  // Where the bytes begin in the file (after a header).
  uint64_t start = 0;
  void* host = nullptr;
  // The bytes of [offset, offset + length) are not needed for now.
  void (*passed)(void* host, uint64_t offset, uint64_t length) = nullptr;
  // The bytes are read from start to end from now on, or here and there.
  void (*inOrder)(void* host, bool inOrder) = nullptr;
  // The CRC-32 of [offset, offset + length) of the file, read by the host as it reads it best:
  // false where it does not (then the bytes are read here).
  bool (*crcOf)(void* host, uint64_t offset, uint64_t length, uint32_t& crc) = nullptr;
  // The file's bytes [offset, offset + length) into `to`, read by the host rather than through
  // the mapping (a few bytes here and there cost a read each, not a fault that maps a piece of
  // the file): false where the host does not (then they are read here).
  bool (*readAt)(void* host, uint64_t offset, uint8_t* to, size_t length) = nullptr;
  // The CRC-32, MD5 and SHA-1 of [offset, offset + length), read by the host in one pass: false
  // where it does not (then the bytes are read here).
  bool (*sumsOf)(void* host, uint64_t offset, uint64_t length, FileSums& sums) = nullptr;
  // The CRC-32 and MD5 of the first `crcKnownFor` bytes of the file, where its sums were read
  // already (0 for none): a reading that asks for them is not made to read the file again.
  uint64_t crcKnownFor = 0;
  uint32_t knownCrc = 0;
  unsigned char knownMd5[kMd5Size] = {};

  uint64_t size() const { return bytes.size(); }
  uint8_t at(uint64_t offset) const { return bytes[static_cast<size_t>(offset ^ order)]; }
  // The bytes of [offset, offset + length) are not needed for now.
  void pass(uint64_t offset, uint64_t length) const {
    if (passed != nullptr) passed(host, start + offset, length);
  }
  // The source's bytes [offset, offset + length) by the host's reads; false where it has none.
  bool read(uint64_t offset, uint8_t* to, size_t length) const {
    return order == 0 && readAt != nullptr && readAt(host, start + offset, to, length);
  }
};

// A file taken whole as the patch formats read it: its pages given back as a pass leaves them,
// its CRC-32 and bytes here and there read by the host's reads.
PatchSource SourceOf(WholeFile& file);
