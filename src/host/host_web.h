// What the browser's host shares between its parts.
#pragma once

#include <cstdint>

// Reads the `size` bytes of the file open on `descriptor` from its start: false, with errno set,
// where it gives fewer.
bool ReadAll(int descriptor, uint8_t* bytes, uint64_t size);
