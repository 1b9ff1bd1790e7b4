// The browser's build: the C library's byte functions, sixteen bytes at a time. The C library
// the programs link for WebAssembly copies, compares and searches a byte or a word at a time,
// and the run calls these on short pieces for every line (a line of the script, a keyword, a
// Text of 256 bytes); with SIMD they take a fraction of the time. The linker takes these
// definitions before the library's.
//
// A short piece is read as one block of sixteen bytes where the block lies within the module's
// memory, and the bytes past the piece's end are not looked at: WebAssembly has no protected
// pages, so a read within the memory never faults, and only the memory's end must be kept.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kBlock = 16;

// Whether the sixteen bytes from `at` lie within the module's memory (of up to 4 GiB, whose
// size in bytes needs more than 32 bits).
bool BlockInMemory(const unsigned char* at) {
  uint64_t end = uint64_t{__builtin_wasm_memory_size(0)} * 65536;
  return uint64_t{reinterpret_cast<uintptr_t>(at)} + kBlock <= end;
}

// The bits of the first `count` bytes of a block's mask (count < 16).
uint32_t FirstBits(size_t count) { return (1u << count) - 1; }

uint32_t EqualMask(const unsigned char* left, const unsigned char* right) {
  return wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(left), wasm_v128_load(right)));
}

uint32_t ByteMask(const unsigned char* at, v128_t wanted) {
  return wasm_i8x16_bitmask(wasm_i8x16_eq(wasm_v128_load(at), wanted));
}

// Up to 15 bytes, where no block can be read.
void CopyFewForward(unsigned char* to, const unsigned char* from, size_t count) {
  for (size_t k = 0; k < count; ++k) to[k] = from[k];
}

void CopyFewBackward(unsigned char* to, const unsigned char* from, size_t count) {
  while (count > 0) {
    --count;
    to[count] = from[count];
  }
}

// Copies `count` bytes, which may overlap: each block is loaded before any store that could
// reach it, the block at the far end before all of them.
void MoveBytes(unsigned char* to, const unsigned char* from, size_t count) {
  if (to == from || count == 0) return;
  if (count < kBlock) {
    if (count >= 8) {
      uint64_t head, tail;
      __builtin_memcpy(&head, from, 8);
      __builtin_memcpy(&tail, from + count - 8, 8);
      __builtin_memcpy(to, &head, 8);
      __builtin_memcpy(to + count - 8, &tail, 8);
    } else if (to < from) {
      CopyFewForward(to, from, count);
    } else {
      CopyFewBackward(to, from, count);
    }
    return;
  }
  if (to < from) {
    v128_t last = wasm_v128_load(from + count - kBlock);
    for (size_t at = 0; at + kBlock < count; at += kBlock) wasm_v128_store(to + at, wasm_v128_load(from + at));
    wasm_v128_store(to + count - kBlock, last);
    return;
  }
  v128_t first = wasm_v128_load(from);
  for (size_t at = count; at > kBlock; at -= kBlock)
    wasm_v128_store(to + at - kBlock, wasm_v128_load(from + at - kBlock));
  wasm_v128_store(to, first);
}

}  // namespace

extern "C" {

void* memmove(void* to, const void* from, size_t count) {
  MoveBytes(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), count);
  return to;
}

void* memcpy(void* __restrict to, const void* __restrict from, size_t count) {
  MoveBytes(static_cast<unsigned char*>(to), static_cast<const unsigned char*>(from), count);
  return to;
}

void* memset(void* to, int value, size_t count) {
  auto* bytes = static_cast<unsigned char*>(to);
  auto byte = static_cast<unsigned char>(value);
  if (count < kBlock) {
    for (size_t k = 0; k < count; ++k) bytes[k] = byte;
    return to;
  }
  v128_t block = wasm_i8x16_splat(static_cast<int8_t>(byte));
  for (size_t at = 0; at + kBlock < count; at += kBlock) wasm_v128_store(bytes + at, block);
  wasm_v128_store(bytes + count - kBlock, block);
  return to;
}

void* memchr(const void* from, int value, size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(from);
  auto byte = static_cast<unsigned char>(value);
  v128_t wanted = wasm_i8x16_splat(static_cast<int8_t>(byte));
  // A search may be given more bytes than the piece has where the byte is sure to be found in
  // it (the search stops there), so no block is read that would pass the memory's end.
  size_t at = 0;
  for (; count - at >= kBlock && BlockInMemory(bytes + at); at += kBlock) {
    uint32_t found = ByteMask(bytes + at, wanted);
    if (found != 0) return const_cast<unsigned char*>(bytes + at + __builtin_ctz(found));
  }
  size_t rest = count - at;
  if (rest == 0) return nullptr;
  if (rest < kBlock && BlockInMemory(bytes + at)) {
    uint32_t found = ByteMask(bytes + at, wanted) & FirstBits(rest);
    return found == 0 ? nullptr : const_cast<unsigned char*>(bytes + at + __builtin_ctz(found));
  }
  for (; at < count; ++at) {
    if (bytes[at] == byte) return const_cast<unsigned char*>(bytes + at);
  }
  return nullptr;
}

int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  size_t at = 0;
  for (; count - at >= kBlock; at += kBlock) {
    uint32_t differ = ~EqualMask(a + at, b + at) & 0xFFFFu;
    if (differ != 0) {
      size_t k = at + static_cast<size_t>(__builtin_ctz(differ));
      return a[k] - b[k];
    }
  }
  size_t rest = count - at;
  if (rest == 0) return 0;
  if (BlockInMemory(a + at) && BlockInMemory(b + at)) {
    uint32_t differ = ~EqualMask(a + at, b + at) & FirstBits(rest);
    if (differ == 0) return 0;
    size_t k = at + static_cast<size_t>(__builtin_ctz(differ));
    return a[k] - b[k];
  }
  for (; at < count; ++at) {
    if (a[at] != b[at]) return a[at] - b[at];
  }
  return 0;
}

}  // extern "C"
