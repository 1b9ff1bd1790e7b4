// MD5 over 64-byte blocks, each in 64 steps of four rounds. Each step is written out by the
// compiler from the tables below (the steps are a fold over their numbers), so that every shift
// and constant is an immediate and the four words stay in registers.
#include "checksum/md5.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

static_assert(std::endian::native == std::endian::little);

// The sines' table: the integer part of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Each round's four rotations, which its steps take in turn.
constexpr int kRotation[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The word of the block that step `i` takes.
constexpr size_t WordOf(size_t i) {
  size_t k = i % 16;
  switch (i / 16) {
    case 0:
      return k;
    case 1:
      return (5 * k + 1) % 16;
    case 2:
      return (3 * k + 5) % 16;
    default:
      return (7 * k) % 16;
  }
}

// The round's function of the three other words, put so that its parts that do not wait on `b`
// (the word the step before made) can be worked out first.
template <size_t Round>
[[gnu::always_inline]] inline uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (Round == 0) return d ^ (b & (c ^ d));
  if constexpr (Round == 1) return (~d & c) + (d & b);
  if constexpr (Round == 2) return b ^ c ^ d;
  if constexpr (Round == 3) return c ^ (b | ~d);
}

// Step `i`: the words turn one place each step, so the one it changes is at 4 - i mod 4.
template <size_t I>
[[gnu::always_inline]] inline void Step(uint32_t (&w)[4], const uint32_t (&x)[16]) {
  constexpr size_t a = (4 - I % 4) % 4;
  constexpr size_t b = (a + 1) % 4;
  constexpr size_t c = (a + 2) % 4;
  constexpr size_t d = (a + 3) % 4;
  uint32_t sum = w[a] + x[WordOf(I)] + kSine[I] + Mix<I / 16>(w[b], w[c], w[d]);
  w[a] = w[b] + std::rotl(sum, kRotation[I / 16][I % 4]);
}

template <size_t... I>
[[gnu::always_inline]] inline void Steps(uint32_t (&w)[4], const uint32_t (&x)[16], std::index_sequence<I...>) {
  (Step<I>(w, x), ...);
}

void Blocks(uint32_t (&state)[4], const unsigned char* at, size_t count) {
  for (; count > 0; --count, at += 64) {
    uint32_t x[16];
    std::memcpy(x, at, 64);
    uint32_t w[4] = {state[0], state[1], state[2], state[3]};
    Steps(w, x, std::make_index_sequence<64>{});
    for (size_t k = 0; k < 4; ++k) state[k] += w[k];
  }
}

}  // namespace

void Md5Start(Md5& md5) {
  md5.state[0] = 0x67452301;
  md5.state[1] = 0xefcdab89;
  md5.state[2] = 0x98badcfe;
  md5.state[3] = 0x10325476;
  md5.length = 0;
}

void Md5Update(Md5& md5, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  size_t held = static_cast<size_t>(md5.length % 64);
  md5.length += length;
  if (held > 0) {
    size_t take = length < 64 - held ? length : 64 - held;
    std::memcpy(md5.pending + held, at, take);
    at += take;
    length -= take;
    if (held + take < 64) return;
    Blocks(md5.state, md5.pending, 1);
  }
  Blocks(md5.state, at, length / 64);
  std::memcpy(md5.pending, at + length / 64 * 64, length % 64);
}

void Md5Finish(Md5& md5, unsigned char (&digest)[kMd5Size]) {
  // A one bit, zeros up to 8 bytes short of a block's end, and the length in bits, low byte first.
  uint64_t bits = md5.length * 8;
  unsigned char tail[72] = {0x80};
  size_t held = static_cast<size_t>(md5.length % 64);
  size_t pad = (held < 56 ? 56 : 120) - held;
  for (size_t k = 0; k < 8; ++k) tail[pad + k] = static_cast<unsigned char>(bits >> (8 * k));
  Md5Update(md5, tail, pad + 8);
  std::memcpy(digest, md5.state, kMd5Size);
}
