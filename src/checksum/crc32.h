// CRC-32, the common one of zip, PNG and zlib (reflected polynomial EDB88320, start value
// FFFFFFFF, final complement), as the binary patch formats carry it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `length` bytes at `bytes`, going on from `crc`, the CRC-32 of the bytes before
// them (0 for none): Crc32(Crc32(0, a, n), a + n, m) is Crc32(0, a, n + m).
uint32_t Crc32(uint32_t crc, const void* bytes, size_t length);

// The same by the tables alone, as where the processor cannot multiply without carries (and in
// the browser): for the tests and the benchmark. Whether Crc32 folds on this processor.
uint32_t Crc32ByTables(uint32_t crc, const void* bytes, size_t length);
bool Crc32Folds();

// The CRC-32 of a message whose first part has the CRC-32 `first` and whose second part, of
// `secondLength` bytes, has the CRC-32 `second`.
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

// One byte of a message XORed with `with`, at `offset`.
struct CrcChange {
  uint64_t offset;
  uint8_t with;
};

// The CRC-32 of the `size` bytes whose CRC-32 is `crc`, once the bytes at the changes' offsets
// (ascending, each below `size`) are XORed with their values: without the bytes. CRC-32 is
// linear, so only the changes need to be taken through the rest of the message.
uint32_t Crc32Changed(uint32_t crc, uint64_t size, const CrcChange* changes, size_t count);
