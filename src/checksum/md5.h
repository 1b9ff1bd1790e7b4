// MD5, the 128-bit digest that patches and file lists carry to name a file, taken in pieces so
// that a file of any size is digested as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5 {
  uint32_t state[4];
  // Bytes taken so far, and those of the block not yet whole.
  uint64_t length;
  unsigned char pending[64];
};

constexpr size_t kMd5Size = 16;

void Md5Start(Md5& md5);
// Takes `length` bytes more.
void Md5Update(Md5& md5, const void* bytes, size_t length);
// The digest of every byte taken, in the order it is written out.
void Md5Finish(Md5& md5, unsigned char (&digest)[kMd5Size]);
