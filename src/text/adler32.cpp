// Adler-32: the sums are reduced only every 5552 bytes, the most that cannot overflow 32 bits.
#include "text/adler32.h"

namespace {

constexpr uint32_t kModulus = 65521;
constexpr size_t kRun = 5552;

}  // namespace

uint32_t Adler32(uint32_t adler, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  uint32_t a = adler & 0xFFFFu;
  uint32_t b = adler >> 16;
  while (length > 0) {
    size_t run = length < kRun ? length : kRun;
    length -= run;
    for (; run >= 8; run -= 8, at += 8) {
      a += at[0];
      b += a;
      a += at[1];
      b += a;
      a += at[2];
      b += a;
      a += at[3];
      b += a;
      a += at[4];
      b += a;
      a += at[5];
      b += a;
      a += at[6];
      b += a;
      a += at[7];
      b += a;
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
