// The page's way into the programs' CRC-32: a module of its own, which the page calls for the
// CRC-32 it shows of every file it holds, so that the page and the converter agree by
// construction.
#include <cstdint>

#include "checksum/crc32.h"

namespace {

// The page copies a file in here a block at a time.
constexpr uint32_t kBlock = 1u << 20;
alignas(16) unsigned char block[kBlock];

}  // namespace

extern "C" {

// Exported by the link (CMakeLists.txt) under these names.
unsigned char* zembrix_block() { return block; }

uint32_t zembrix_block_size() { return kBlock; }

// The CRC-32 of the block's first `length` bytes, going on from `crc`.
uint32_t zembrix_crc32(uint32_t crc, uint32_t length) { return Crc32(crc, block, length < kBlock ? length : kBlock); }
}
