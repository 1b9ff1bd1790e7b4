// SHA-1 over 64-byte blocks of 80 steps. The portable steps are written out by the compiler
// from their numbers (a fold, as MD5's), the message's words kept as a ring of sixteen; where
// the processor has SHA-1 instructions (x86-64, found at run time) they take four steps at once.
#include "checksum/sha1.h"

#include <bit>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kRoundConstant[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

inline uint32_t BigEndianWord(const unsigned char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
  return word;
}

template <size_t Round>
[[gnu::always_inline]] inline uint32_t Mix(uint32_t b, uint32_t c, uint32_t d) {
  if constexpr (Round == 0) return d ^ (b & (c ^ d));
  if constexpr (Round == 2) return (b & c) + (d & (b ^ c));
  if constexpr (Round == 1 || Round == 3) return b ^ c ^ d;
}

// Step `t`: the five words turn one place each step, so `a` is at -t mod 5. Steps from 16 on
// make the message's next word from the ring first.
template <size_t T>
[[gnu::always_inline]] inline void Step(uint32_t (&v)[5], uint32_t (&m)[16]) {
  constexpr size_t a = (5 - T % 5) % 5;
  constexpr size_t b = (a + 1) % 5;
  constexpr size_t c = (a + 2) % 5;
  constexpr size_t d = (a + 3) % 5;
  constexpr size_t e = (a + 4) % 5;
  if constexpr (T >= 16) m[T % 16] = std::rotl(m[(T - 3) % 16] ^ m[(T - 8) % 16] ^ m[(T - 14) % 16] ^ m[T % 16], 1);
  v[e] += std::rotl(v[a], 5) + Mix<T / 20>(v[b], v[c], v[d]) + kRoundConstant[T / 20] + m[T % 16];
  v[b] = std::rotl(v[b], 30);
}

template <size_t... T>
[[gnu::always_inline]] inline void Steps(uint32_t (&v)[5], uint32_t (&m)[16], std::index_sequence<T...>) {
  (Step<T>(v, m), ...);
}

void PortableBlocks(uint32_t (&state)[5], const unsigned char* at, size_t count) {
  for (; count > 0; --count, at += 64) {
    uint32_t m[16];
    for (size_t k = 0; k < 16; ++k) m[k] = BigEndianWord(at + 4 * k);
    uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
    Steps(v, m, std::make_index_sequence<80>{});
    for (size_t k = 0; k < 5; ++k) state[k] += v[k];
  }
}

#if defined(__x86_64__)

bool HasShaInstructions() {
  unsigned a, b, c, d;
  // SHA (leaf 7, bit 29 of EBX) and SSSE3 (leaf 1, bit 9 of ECX) and SSE4.1 (bit 19) for the
  // byte shuffle and the extract.
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 9)) == 0 || (c & (1u << 19)) == 0) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 29)) != 0;
}

const bool kByProcessor = HasShaInstructions();

// The instructions hold a, b, c and d in one register (a in the highest lane) and e apart, in
// the highest lane of another. sha1rnds4 does four steps of the round its immediate names, given
// the four message words with e added to the first; sha1nexte makes that e (a of four steps
// before, turned) and adds it; sha1msg1 and sha1msg2 make the next four message words.
#define ZEMBRIX_SHA "sha,ssse3,sse4.1"

// Group `g` (steps 4g to 4g + 3) once the first: its words, made from the four groups' before it
// (held in `m` by group number modulo 4) from group 4 on.
template <int G>
__attribute__((target(ZEMBRIX_SHA), always_inline)) inline void Group(__m128i& abcd, __m128i& before, __m128i (&m)[4]) {
  __m128i& word = m[G % 4];
  if constexpr (G >= 4) {
    __m128i partial = _mm_xor_si128(_mm_sha1msg1_epu32(word, m[(G + 1) % 4]), m[(G + 2) % 4]);
    word = _mm_sha1msg2_epu32(partial, m[(G + 3) % 4]);
  }
  __m128i e = _mm_sha1nexte_epu32(before, word);
  before = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

template <int... G>
__attribute__((target(ZEMBRIX_SHA), always_inline)) inline void Groups(__m128i& abcd, __m128i& before, __m128i (&m)[4],
                                                                       std::integer_sequence<int, G...>) {
  (Group<G + 1>(abcd, before, m), ...);
}

__attribute__((target(ZEMBRIX_SHA))) void ProcessorBlocks(uint32_t (&state)[5], const unsigned char* at, size_t count) {
  // Reverses a register's sixteen bytes: the words come big-endian, the first in the highest lane.
  const __m128i byteOrder = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
  __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, at += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e;
    __m128i m[4];
    for (size_t k = 0; k < 4; ++k)
      m[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k)), byteOrder);
    __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, m[0]), 0);
    Groups(abcd, before, m, std::make_integer_sequence<int, 19>{});
    e = _mm_sha1nexte_epu32(before, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

#undef ZEMBRIX_SHA

#endif

}  // namespace

namespace {

void Blocks(uint32_t (&state)[5], const unsigned char* at, size_t count, bool byProcessor) {
#if defined(__x86_64__)
  if (byProcessor) return ProcessorBlocks(state, at, count);
#endif
  (void)byProcessor;
  PortableBlocks(state, at, count);
}

void Update(Sha1& sha1, const unsigned char* at, size_t length) {
  bool byProcessor = sha1.byProcessor;
  size_t held = static_cast<size_t>(sha1.length % 64);
  sha1.length += length;
  if (held > 0) {
    size_t take = length < 64 - held ? length : 64 - held;
    std::memcpy(sha1.pending + held, at, take);
    at += take;
    length -= take;
    if (held + take < 64) return;
    Blocks(sha1.state, sha1.pending, 1, byProcessor);
  }
  Blocks(sha1.state, at, length / 64, byProcessor);
  std::memcpy(sha1.pending, at + length / 64 * 64, length % 64);
}

}  // namespace

bool Sha1ByProcessor() {
#if defined(__x86_64__)
  return kByProcessor;
#else
  return false;
#endif
}

void Sha1Start(Sha1& sha1) {
  Sha1StartPortable(sha1);
  sha1.byProcessor = Sha1ByProcessor();
}

void Sha1StartPortable(Sha1& sha1) {
  sha1.state[0] = 0x67452301;
  sha1.state[1] = 0xefcdab89;
  sha1.state[2] = 0x98badcfe;
  sha1.state[3] = 0x10325476;
  sha1.state[4] = 0xc3d2e1f0;
  sha1.length = 0;
  sha1.byProcessor = false;
}

void Sha1Update(Sha1& sha1, const void* bytes, size_t length) {
  Update(sha1, static_cast<const unsigned char*>(bytes), length);
}

void Sha1Finish(Sha1& sha1, unsigned char (&digest)[kSha1Size]) {
  // A one bit, zeros up to 8 bytes short of a block's end, and the length in bits, high byte first.
  uint64_t bits = sha1.length * 8;
  unsigned char tail[72] = {0x80};
  size_t held = static_cast<size_t>(sha1.length % 64);
  size_t pad = (held < 56 ? 56 : 120) - held;
  for (size_t k = 0; k < 8; ++k) tail[pad + k] = static_cast<unsigned char>(bits >> (56 - 8 * k));
  Sha1Update(sha1, tail, pad + 8);
  for (size_t k = 0; k < kSha1Size; ++k)
    digest[k] = static_cast<unsigned char>(sha1.state[k / 4] >> (24 - 8 * (k % 4)));
}
