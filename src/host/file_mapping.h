// A window of a file's bytes in memory: on Linux a shared mapping, through which a regular
// file's bytes travel without a system call. A mapping reports trouble (no room for a page, an
// I/O error, a file cut short) only as SIGBUS, which says neither what failed nor why: each
// access catches it and says only that the access did not happen, so that the caller does it
// again by pread or pwrite, whose outcome counts. From then on nothing travels through it.
#pragma once

#include <cstddef>
#include <cstdint>

// A build can keep every byte on the pread/pwrite path (ZEMBRIX_MAP_FILES=OFF, and the
// browser's, which maps nothing): then nothing is ever mapped, and every operation below is a
// constant that the compiler folds away.
inline constexpr bool kMapFiles = ZEMBRIX_MAP_FILES;

struct FileMapping {
  // Maps the first `length` bytes of the file open on `descriptor`, for reading, and for
  // writing as well where `writable`. A `scattered` mapping is read a page at a time, without
  // read-around at each fault. Where the host will not map the file, nothing is mapped.
  void map(int descriptor, uint64_t length, bool writable, bool scattered) {
    if constexpr (kMapFiles) mapFile(descriptor, length, writable, scattered);
  }
  bool isMapped() const { return kMapFiles && at != nullptr; }

  // One access of the file's bytes from `offset` on; false where it did not happen (outside
  // the mapping, or after a SIGBUS), and the caller does it by pread or pwrite.
  bool load(uint64_t offset, uint8_t& byte) {
    if constexpr (!kMapFiles) return false;
    return reaches(offset, 1) && guard(loadByte(at + offset, byte));
  }
  bool store(uint64_t offset, uint8_t byte) {
    if constexpr (!kMapFiles) return false;
    return reaches(offset, 1) && guard(storeByte(at + offset, byte));
  }
  bool copy(uint64_t offset, char* to, size_t count) {
    if constexpr (!kMapFiles) return false;
    return reaches(offset, count) && guard(copyBytes(to, at + offset, count));
  }
  // A hint that the byte at `offset` is wanted soon. A prefetch never faults (an address
  // whose page is not there is simply dropped), so it needs no guard. Always inlined, here and
  // in its callers: GCC takes a function that only prefetches for one without effect and drops
  // its calls.
  [[gnu::always_inline]] void prefetch(uint64_t offset) const {
    if (reaches(offset, 1)) __builtin_prefetch(at + offset);
  }

  // Whether the file on `descriptor` is now shorter than the mapping: cut short within its
  // last mapped page, it raised no SIGBUS, but its reads gave zeros and its stores vanished.
  bool shrunk(int descriptor) const { return isMapped() && shorterThan(descriptor, length); }
  // Writes the changed pages to the file: 0, or -1 with errno set.
  int flush() {
    if constexpr (!kMapFiles) return 0;
    return isMapped() ? flushPages() : 0;
  }
  void unmap() {
    if constexpr (kMapFiles) unmapFile();
  }

 private:
  bool reaches(uint64_t offset, uint64_t count) const {
    return kMapFiles && !failed && offset < length && count <= length - offset;
  }
  bool guard(bool done) {
    if (!done) failed = true;
    return done;
  }
  void mapFile(int descriptor, uint64_t bytes, bool writable, bool scattered);
  void unmapFile();
  int flushPages();
  static bool shorterThan(int descriptor, uint64_t bytes);
  // The accesses with SIGBUS caught: false if one was raised.
  static bool loadByte(const char* from, uint8_t& byte);
  static bool storeByte(char* to, uint8_t byte);
  static bool copyBytes(char* to, const char* from, size_t count);

  char* at = nullptr;
  // 0 while nothing is mapped, so that no access reaches into it.
  uint64_t length = 0;
  bool failed = false;
};
