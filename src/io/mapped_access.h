// Bytes that travel through a shared mapping of a file. A mapping reports trouble (no room for
// a page, an I/O error, a file cut short) only as SIGBUS, which says neither what failed nor
// why; each access here catches it and says only that the access did not happen, so that the
// caller can do it again by pread or pwrite, whose outcome counts.
#pragma once

#include <cstddef>
#include <cstdint>

// The byte at `at`; false if the access raised SIGBUS.
bool MappedLoad(const char* at, uint8_t& byte);
// Stores `byte` at `at`; false if the access raised SIGBUS.
bool MappedStore(char* at, uint8_t byte);
// Copies `length` bytes from `from`; false if the access raised SIGBUS.
bool MappedCopy(char* to, const char* from, size_t length);
