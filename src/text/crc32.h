// CRC-32, the common one of zip, PNG and zlib (reflected polynomial EDB88320, start value
// FFFFFFFF, final complement), as the binary patch formats carry it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `length` bytes at `bytes`, going on from `crc`, the CRC-32 of the bytes before
// them (0 for none): Crc32(Crc32(0, a, n), a + n, m) is Crc32(0, a, n + m).
uint32_t Crc32(uint32_t crc, const void* bytes, size_t length);
