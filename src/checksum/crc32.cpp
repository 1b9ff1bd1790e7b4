// CRC-32. Where the processor multiplies without carries (x86-64's PCLMULQDQ, found at run
// time), 64 bytes a step are folded into four 128-bit lanes by multiplying them by powers of x
// modulo the polynomial, and the lanes reduced to 32 bits at the end (Barrett reduction); the
// constants are those powers, worked out below. Elsewhere (and for the last bytes) tables do it,
// eight bytes a step, long messages in four lanes at once whose registers are then combined.
#include "checksum/crc32.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// The step below reads its eight bytes as two little-endian words.
static_assert(std::endian::native == std::endian::little);

struct Tables {
  uint32_t at[8][256];
};

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kPolynomial : 0u);
    t.at[0][byte] = crc;
  }
  for (int k = 1; k < 8; ++k) {
    for (int byte = 0; byte < 256; ++byte)
      t.at[k][byte] = (t.at[k - 1][byte] >> 8) ^ t.at[0][t.at[k - 1][byte] & 0xFFu];
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// a * b modulo the polynomial, both reflected (x^0 is the top bit).
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1u) != 0 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x^n modulo the polynomial, reflected.
constexpr uint32_t PowerOfX(uint64_t n) {
  uint32_t result = 1u << 31;  // x^0
  uint32_t square = 1u << 30;  // x^1
  for (; n != 0; n >>= 1) {
    if ((n & 1u) != 0) result = MultiplyModP(result, square);
    square = MultiplyModP(square, square);
  }
  return result;
}

// The register, eight bytes further on.
inline uint32_t Step(uint32_t crc, const unsigned char* at) {
  uint32_t low;
  uint32_t high;
  std::memcpy(&low, at, 4);
  std::memcpy(&high, at + 4, 4);
  low ^= crc;
  return kTables.at[7][low & 0xFFu] ^ kTables.at[6][(low >> 8) & 0xFFu] ^ kTables.at[5][(low >> 16) & 0xFFu] ^
         kTables.at[4][low >> 24] ^ kTables.at[3][high & 0xFFu] ^ kTables.at[2][(high >> 8) & 0xFFu] ^
         kTables.at[1][(high >> 16) & 0xFFu] ^ kTables.at[0][high >> 24];
}

// A message of four lanes of kLane bytes goes through the tables lane by lane at once: each
// step's lookups wait on the one before only in their own lane. A register that has gone through
// one lane is brought on through the next as if that lane were zeros (the register times
// x^(8 * kLane), by tables of that product for each of its bytes), then the next lane's own
// register, begun at zero, is added: CRC-32 is linear.
constexpr size_t kLane = 4096;

struct LaneShift {
  uint32_t of[4][256];
};

constexpr LaneShift MakeLaneShift() {
  LaneShift shift{};
  uint32_t by = PowerOfX(8 * kLane);
  for (int k = 0; k < 4; ++k) {
    for (uint32_t byte = 0; byte < 256; ++byte) shift.of[k][byte] = MultiplyModP(byte << (8 * k), by);
  }
  return shift;
}

constexpr LaneShift kLaneShift = MakeLaneShift();

inline uint32_t PastLane(uint32_t r) {
  return kLaneShift.of[0][r & 0xFFu] ^ kLaneShift.of[1][(r >> 8) & 0xFFu] ^ kLaneShift.of[2][(r >> 16) & 0xFFu] ^
         kLaneShift.of[3][r >> 24];
}

// The register (complemented, as between the start value and the final complement) after
// `length` bytes, by the tables.
uint32_t ByTables(uint32_t crc, const unsigned char* at, size_t length) {
  for (; length >= 4 * kLane; at += 4 * kLane, length -= 4 * kLane) {
    uint32_t a = crc;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    for (size_t i = 0; i < kLane; i += 8) {
      a = Step(a, at + i);
      b = Step(b, at + kLane + i);
      c = Step(c, at + 2 * kLane + i);
      d = Step(d, at + 3 * kLane + i);
    }
    crc = PastLane(PastLane(PastLane(a) ^ b) ^ c) ^ d;
  }
  for (; length >= 8; at += 8, length -= 8) crc = Step(crc, at);
  for (; length > 0; ++at, --length) crc = (crc >> 8) ^ kTables.at[0][(crc ^ *at) & 0xFFu];
  return crc;
}

#if defined(__x86_64__)

// The folding constants: x^n modulo the polynomial, reflected, as a 33-bit number whose lowest
// bit is x^32's place (so that a 64 by 64 bit carry-less product lands where the fold needs it).
constexpr uint64_t Fold(uint64_t n) { return uint64_t{PowerOfX(n)} << 1; }
// Folding a lane 512 bits on (four lanes), and 128 bits on (one lane): its low 64 bits and its
// high ones.
constexpr uint64_t kBy512Low = Fold(512 + 32);
constexpr uint64_t kBy512High = Fold(512 - 32);
constexpr uint64_t kBy128Low = Fold(128 + 32);
constexpr uint64_t kBy128High = Fold(128 - 32);
constexpr uint64_t kBy64 = Fold(64);
// Barrett reduction: the polynomial, and x^64 divided by it, both reflected in 33 bits.
constexpr uint64_t Reflect33(uint64_t v) {
  uint64_t r = 0;
  for (int i = 0; i < 33; ++i) r |= ((v >> i) & 1u) << (32 - i);
  return r;
}
constexpr uint64_t QuotientOfX64() {
  // Long division of x^64 by the polynomial in its plain order (x^32 the top bit of 33).
  constexpr uint64_t kPlain = (uint64_t{1} << 32) | 0x04C11DB7u;
  unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
  uint64_t quotient = 0;
  for (int shift = 32; shift >= 0; --shift) {
    if (((rest >> (shift + 32)) & 1u) != 0) {
      rest ^= static_cast<unsigned __int128>(kPlain) << shift;
      quotient |= uint64_t{1} << shift;
    }
  }
  return quotient;
}
constexpr uint64_t kPolynomial33 = (uint64_t{kPolynomial} << 1) | 1;
constexpr uint64_t kQuotient = Reflect33(QuotientOfX64());
static_assert(kBy512Low == 0x154442BD4u && kBy512High == 0x1C6E41596u && kBy128Low == 0x1751997D0u &&
              kBy128High == 0x0CCAA009Eu && kBy64 == 0x163CD6124u && kPolynomial33 == 0x1DB710641u &&
              kQuotient == 0x1F7011641u);

bool HasCarrylessMultiply() {
  unsigned a, b, c, d;
  // PCLMULQDQ (bit 1 of ECX) and SSE4.1 (bit 19), for the last extract.
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & (1u << 1)) != 0 && (c & (1u << 19)) != 0;
}

const bool kFolds = HasCarrylessMultiply();

// A lane folded 128 or 512 bits on, onto the bytes there.
__attribute__((target("pclmul,sse4.1"))) inline __m128i FoldOnto(__m128i lane, __m128i by, __m128i onto) {
  __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
  __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), onto);
}

// The register after `length` bytes (at least 64, a multiple of 16), from `crc`; both
// complemented as in ByTables.
__attribute__((target("pclmul,sse4.1"))) uint32_t ByFolding(uint32_t crc, const unsigned char* at, size_t length) {
  auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i lanes[4] = {_mm_xor_si128(load(at), _mm_cvtsi32_si128(static_cast<int>(crc))), load(at + 16), load(at + 32),
                      load(at + 48)};
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(kBy512High), static_cast<long long>(kBy512Low));
  for (at += 64, length -= 64; length >= 64; at += 64, length -= 64) {
    for (size_t k = 0; k < 4; ++k) lanes[k] = FoldOnto(lanes[k], by512, load(at + 16 * k));
  }
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(kBy128High), static_cast<long long>(kBy128Low));
  __m128i x = FoldOnto(FoldOnto(FoldOnto(lanes[0], by128, lanes[1]), by128, lanes[2]), by128, lanes[3]);
  for (; length >= 16; at += 16, length -= 16) x = FoldOnto(x, by128, load(at));
  // 128 bits to 96: the low half times x^96, onto the high half.
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, by128, 0x10));
  // 96 bits to 64: the low 32 times x^64, onto the rest.
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(kBy64));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), by64, 0x00));
  // 64 bits to 32: Barrett reduction, the quotient's estimate times the polynomial taken off.
  const __m128i barrett = _mm_set_epi64x(static_cast<long long>(kQuotient), static_cast<long long>(kPolynomial33));
  __m128i q = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10), low32);
  x = _mm_xor_si128(x, _mm_clmulepi64_si128(q, barrett, 0x00));
  return static_cast<uint32_t>(_mm_extract_epi32(x, 1));
}

#endif

}  // namespace

uint32_t Crc32(uint32_t crc, const void* bytes, size_t length) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  crc = ~crc;
#if defined(__x86_64__)
  if (kFolds && length >= 64) {
    size_t folded = length & ~size_t{15};
    crc = ByFolding(crc, at, folded);
    at += folded;
    length -= folded;
  }
#endif
  return ~ByTables(crc, at, length);
}

uint32_t Crc32ByTables(uint32_t crc, const void* bytes, size_t length) {
  return ~ByTables(~crc, static_cast<const unsigned char*>(bytes), length);
}

bool Crc32Folds() {
#if defined(__x86_64__)
  return kFolds;
#else
  return false;
#endif
}

namespace {

// x^(2^k) modulo the polynomial, for k from 0 to 63: enough for any count of bytes below 2^60.
constexpr auto kPowers = [] {
  struct Powers {
    uint32_t of[64];
  } powers{};
  uint32_t p = 1u << 30;  // x^1
  for (int k = 0; k < 64; ++k) {
    powers.of[k] = p;
    p = MultiplyModP(p, p);
  }
  return powers;
}();

// The CRC register after `bytes` zero bytes more, from `state` (no start value, no complement):
// the register times x^(8 * bytes).
uint32_t AfterZeros(uint32_t state, uint64_t bytes) {
  uint64_t bits = bytes;
  for (int k = 3; bits != 0 && state != 0; bits >>= 1, ++k) {
    if ((bits & 1u) != 0) state = MultiplyModP(kPowers.of[k & 63], state);
  }
  return state;
}

}  // namespace

uint32_t Crc32Changed(uint32_t crc, uint64_t size, const CrcChange* changes, size_t count) {
  // The register over a message of zeros but for the changes, which is what they add.
  uint32_t state = 0;
  uint64_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    state = AfterZeros(state, changes[i].offset - at);
    state = (state >> 8) ^ kTables.at[0][(state ^ changes[i].with) & 0xFFu];
    at = changes[i].offset + 1;
  }
  return crc ^ AfterZeros(state, size - at);
}

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  return AfterZeros(first, secondLength) ^ second;
}
