// Adler-32. The sums are reduced only every 5552 bytes, the most that cannot overflow 32 bits;
// within such a run the bytes are summed in 32 lanes, which the compiler turns into vector
// additions, and the lanes are combined into the two sums at the end of the run.
#include "checksum/adler32.h"

namespace {

constexpr uint32_t kModulus = 65521;
constexpr size_t kRun = 5552;
constexpr size_t kLanes = 32;

}  // namespace

uint32_t Adler32(uint32_t adler, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  uint32_t a = adler & 0xFFFFu;
  uint32_t b = adler >> 16;
  while (length > 0) {
    size_t run = length < kRun ? length : kRun;
    length -= run;
    if (size_t blocks = run / kLanes; blocks > 0) {
      // Over `blocks` blocks of 32 bytes, lane j sums its bytes (`sums`) and, before each
      // block, what it had summed before that block (`before`). Then a grows by all the
      // bytes, and b by a at the start times the bytes, 32 times everything summed before
      // each block, and each lane's bytes weighted by how many sums of the block count them.
      uint32_t sums[kLanes] = {};
      uint32_t before[kLanes] = {};
      for (size_t k = 0; k < blocks; ++k, at += kLanes) {
        for (size_t j = 0; j < kLanes; ++j) {
          before[j] += sums[j];
          sums[j] += at[j];
        }
      }
      uint64_t sum = 0;
      uint64_t earlier = 0;
      uint64_t weighted = 0;
      for (size_t j = 0; j < kLanes; ++j) {
        sum += sums[j];
        earlier += before[j];
        weighted += (kLanes - j) * uint64_t{sums[j]};
      }
      b = static_cast<uint32_t>((b + blocks * kLanes * a + kLanes * earlier + weighted) % kModulus);
      a = static_cast<uint32_t>((a + sum) % kModulus);
      run -= blocks * kLanes;
    }
    for (; run > 0; --run, ++at) {
      a += *at;
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
  }
  return b << 16 | a;
}
