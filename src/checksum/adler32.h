// Adler-32, as VCDIFF windows carry it: two sums modulo 65521, the start value 1.
#pragma once

#include <cstddef>
#include <cstdint>

// The Adler-32 of `length` bytes at `bytes`, going on from `adler`, that of the bytes before them
// (1 for none).
uint32_t Adler32(uint32_t adler, const void* bytes, size_t length);
