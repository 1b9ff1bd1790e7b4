// SHA-1, the 160-bit digest that patches and file lists carry to name a file, taken in pieces so
// that a file of any size is digested as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1 {
  uint32_t state[5];
  // Bytes taken so far, and those of the block not yet whole.
  uint64_t length;
  unsigned char pending[64];
  // Whether the processor's own SHA-1 steps do the blocks (as Sha1ByProcessor says).
  bool byProcessor;
};

constexpr size_t kSha1Size = 20;

void Sha1Start(Sha1& sha1);
// Takes `length` bytes more.
void Sha1Update(Sha1& sha1, const void* bytes, size_t length);
// The digest of every byte taken, in the order it is written out.
void Sha1Finish(Sha1& sha1, unsigned char (&digest)[kSha1Size]);

// Whether the processor's own SHA-1 steps do the blocks here (x86-64's SHA extensions, found at
// run time); a start whose digest takes the portable steps alone, for the tests and the benchmark.
bool Sha1ByProcessor();
void Sha1StartPortable(Sha1& sha1);
