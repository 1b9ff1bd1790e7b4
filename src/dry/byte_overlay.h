// The bytes a dry run would have written to one file, by offset (zembrix-check): a flat table
// probed from the offset's hash, since the dry run looks a byte up on every read and every write;
// for the first bytes of a small file, a slot for each byte, found without a probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_platform.h"

struct ByteOverlay {
  ByteOverlay() = default;
  ByteOverlay(const ByteOverlay&) = delete;
  ByteOverlay& operator=(const ByteOverlay&) = delete;
  ~ByteOverlay() { ReleaseTableMemory(entries, slots * sizeof(uint64_t)); }

  // Files up to this size have a slot for each byte: twice their size in memory at most, which
  // costs less than it saves only where many of their bytes are written.
  static constexpr uint64_t kDirectLimit = uint64_t{1} << 18;

  // Gives the first `size` bytes a slot each, where `size` is small enough.
  void reserveDirect(uint64_t size) {
    if (size <= kDirectLimit) direct.assign(static_cast<size_t>(size), 0);
  }
  // The byte written at `offset`, or false.
  bool find(uint64_t offset, uint8_t& byte) const {
    if (offset < direct.size()) {
      byte = static_cast<uint8_t>(direct[offset]);
      return (direct[offset] & kWritten) != 0;
    }
    if (count == 0) return false;
    for (size_t at = slot(offset);; at = (at + 1) & (slots - 1)) {
      if (entries[at] == 0) return false;
      if (entries[at] >> 8 == offset + 1) {
        byte = static_cast<uint8_t>(entries[at]);
        return true;
      }
    }
  }
  void put(uint64_t offset, uint8_t byte);
  bool empty() const { return count == 0 && !anyDirect; }
  // A hint that `offset` is looked up soon: its slot starts on its way to the cache.
  [[gnu::always_inline]] void prefetch(uint64_t offset) const {
    if (offset < direct.size()) {
      __builtin_prefetch(&direct[offset]);
    } else if (count != 0) {
      __builtin_prefetch(&entries[slot(offset)]);
    }
  }

 private:
  size_t slot(uint64_t offset) const {
    return static_cast<size_t>((offset * 0x9E3779B97F4A7C15ull) >> shift) & (slots - 1);
  }
  void grow();

  static constexpr uint16_t kWritten = 0x100;
  // The byte and kWritten for each offset below its size.
  std::vector<uint16_t> direct;
  bool anyDirect = false;
  // (offset + 1) << 8 | byte, 0 for a free slot, so that one load finds both; `slots` of them,
  // a power of two. Offsets stay far below 2^56.
  uint64_t* entries = nullptr;
  size_t slots = 0;
  size_t count = 0;
  int shift = 64;
};
