// Writing an IPS, UPS or BPS patch of the bytes a script changes in one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/patch_reader.h"

// IPS offsets are three bytes: a change past this offset cannot be written.
inline constexpr uint32_t kIpsLastOffset = 0xFFFFFF;

// The patch in `format` that turns `file` into the same bytes with `changes` (ascending by
// offset, each a real change) made. For IPS no change may lie past kIpsLastOffset.
std::string WritePatch(PatchFormat format, const WholeFile& file, const std::vector<ByteChange>& changes);
