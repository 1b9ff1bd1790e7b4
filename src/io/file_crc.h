// Parts of a file taken whole, read by the host's reads rather than through its mapping: its
// CRC-32 (natively by a few threads at once for a large part), and bytes here and there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/file_bytes.h"

// The CRC-32 of [offset, offset + length) of the file, which is quicker than reading it through
// the mapping; false where the host reads it only there, or a read fails.
bool CrcOfRange(const WholeFile& file, uint64_t offset, uint64_t length, uint32_t& crc);
// [offset, offset + length) of the file into `to`; false where the host reads it only through
// the mapping, or the read fails or comes short.
bool ReadRange(const WholeFile& file, uint64_t offset, unsigned char* to, size_t length);
