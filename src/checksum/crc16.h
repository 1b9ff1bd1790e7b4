// The 16-bit CRC that GBA patches carry for each block: polynomial 1021, start value FFFF, the
// bits taken most significant first, nothing XORed at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC16 of `length` bytes at `bytes`, going on from `crc`, the CRC16 of the bytes before them
// (kCrc16Start for none).
inline constexpr uint16_t kCrc16Start = 0xFFFF;
uint16_t Crc16(uint16_t crc, const void* bytes, size_t length);
