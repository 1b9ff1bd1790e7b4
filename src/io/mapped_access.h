// Bytes that travel through a shared mapping of a file. A mapping reports trouble (no room for
// a page, an I/O error, a file cut short) only as SIGBUS, which says neither what failed nor
// why; each access here catches it and says only that the access did not happen, so that the
// caller can do it again by pread or pwrite, whose outcome counts.
#pragma once

#include <cstddef>
#include <cstdint>

// A shared mapping of the first `length` bytes of the file open on `descriptor`, for reading,
// and for writing as well where `writable`; nullptr where the host will not map it. A
// `scattered` mapping is read a page at a time, without read-around at each fault.
char* MapFile(int descriptor, uint64_t length, bool writable, bool scattered);
void UnmapFile(char* at, uint64_t length);
// Writes the changed pages of a mapping to its file: 0, or -1 with errno set.
int FlushMapping(char* at, uint64_t length);
// Whether the file open on `descriptor` is now shorter than the `length` of its mapping: cut
// short within its last mapped page, it raised no SIGBUS, but its reads gave zeros and its
// stores vanished.
bool ShorterThanMapped(int descriptor, uint64_t length);
// The soft limit on the size of a file this process writes; UINT64_MAX where there is none.
uint64_t FileSizeLimit();

// The byte at `at`; false if the access raised SIGBUS.
bool MappedLoad(const char* at, uint8_t& byte);
// Stores `byte` at `at`; false if the access raised SIGBUS.
bool MappedStore(char* at, uint8_t byte);
// Copies `length` bytes from `from`; false if the access raised SIGBUS.
bool MappedCopy(char* to, const char* from, size_t length);
