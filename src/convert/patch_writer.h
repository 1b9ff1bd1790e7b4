// Writing an IPS, UPS or BPS patch of the bytes a script changes in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/patch_reader.h"

// One byte that differs after the run: where, and its new value.
struct ByteChange {
  uint32_t offset;
  unsigned char now;
};

// IPS offsets are three bytes: a change past this offset cannot be written.
inline constexpr uint32_t kIpsLastOffset = 0xFFFFFF;

// The patch in `format` that turns the `size` bytes at `original` into the same bytes with
// `changes` (sorted by offset, each a real change) applied; `changed` holds them applied, for
// the CRC-32s. For IPS no change may lie past kIpsLastOffset.
std::string WritePatch(PatchFormat format, const unsigned char* original, const unsigned char* changed, uint64_t size,
                       const std::vector<ByteChange>& changes);
