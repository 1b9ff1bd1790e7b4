// Mappings in the browser: the WASI layer maps nothing, so every byte travels by pread and
// pwrite, and the accesses below are never reached.
#include "io/mapped_access.h"

char* MapFile(int, uint64_t, bool, bool) { return nullptr; }

void UnmapFile(char*, uint64_t) {}

int FlushMapping(char*, uint64_t) { return 0; }

bool ShorterThanMapped(int, uint64_t) { return false; }

uint64_t FileSizeLimit() { return UINT64_MAX; }

bool MappedLoad(const char*, uint8_t&) { return false; }

bool MappedStore(char*, uint8_t) { return false; }

bool MappedCopy(char*, const char*, size_t) { return false; }
