// VCDIFF's address caches (RFC 3284), as the writer keeps them and as the maker weighs a copy by:
// the four last addresses ("near") and 768 slots of addresses by their value ("same"); a copy's
// address is written as itself, as its distance back from where the copy stands ("here"), as its
// distance from a near address, or as the one byte of its same slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The bytes a VCDIFF integer of `n` takes (seven bits a byte).
inline size_t IntegerSize(uint64_t n) {
  size_t size = 1;
  while (n >>= 7) ++size;
  return size;
}

struct VcdiffCaches {
  static constexpr uint64_t kUnused = UINT64_MAX;
  std::array<uint64_t, 4> near = {};
  int next = 0;
  std::array<uint64_t, 768> same = {};
  // The value each mode gave the last copy, used or not: a value that repeats costs next to nothing
  // once compressed, as a copy at the displacement of the last one gives in the "here" mode.
  std::array<uint64_t, 6> last = {kUnused, kUnused, kUnused, kUnused, kUnused, kUnused};

  // What each of the first six modes writes for `address` at `here` (kUnused where it cannot).
  std::array<uint64_t, 6> values(uint64_t address, uint64_t here) const {
    std::array<uint64_t, 6> v = {address, here - address, kUnused, kUnused, kUnused, kUnused};
    for (size_t i = 0; i < 4; ++i) {
      if (address >= near[i]) v[2 + i] = address - near[i];
    }
    return v;
  }
  // What `value` in `mode` costs, in sixteenths of a byte.
  int64_t cost(uint8_t mode, uint64_t value) const {
    return value == last[mode] ? 4 : 16 * static_cast<int64_t>(IntegerSize(value));
  }
  // The cheapest of the first six modes for the values: the one of the least cost, and among
  // those the smallest value; `best` its cost.
  uint8_t cheapest(const std::array<uint64_t, 6>& v, int64_t& best) const {
    uint8_t mode = 0;
    best = cost(0, v[0]);
    for (uint8_t m = 1; m < 6; ++m) {
      if (v[m] == kUnused) continue;
      int64_t c = cost(m, v[m]);
      if (c < best || (c == best && v[m] < v[mode])) {
        mode = m;
        best = c;
      }
    }
    return mode;
  }
  // Whether the same cache holds `address`.
  bool holds(uint64_t address) const { return same[address % 768] == address; }
  // What a copy of `address` at `here` costs in its cheapest mode, in sixteenths of a byte.
  int64_t addressCost(uint64_t address, uint64_t here) const {
    int64_t best;
    cheapest(values(address, here), best);
    return holds(address) && best > 16 ? 16 : best;
  }
  // A copy of `address` was written, its modes' values `v`.
  void update(uint64_t address, const std::array<uint64_t, 6>& v) {
    last = v;
    near[static_cast<size_t>(next)] = address;
    next = (next + 1) % 4;
    same[address % 768] = address;
  }
};
