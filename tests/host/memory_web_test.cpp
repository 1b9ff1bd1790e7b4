// The browser build's byte functions against plain loops: every length up to 80, every start
// within a block of sixteen, the bytes sought or differing at every place, overlapping moves both
// ways, and pieces that end at the last byte of the module's memory (a search among them given
// more bytes than there are, as a search may be where the byte is sure to be found). Built for
// WebAssembly only and run by the page's tests (web/test/memory.test.mjs); prints each failure,
// and exits 1 on any.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

int failures = 0;

void Fail(const char* what, size_t length, size_t start, size_t at) {
  if (++failures <= 20) std::printf("%s: length %zu, start %zu, at %zu\n", what, length, start, at);
}

// Compiled without the builtins, so that the compiler does not make these loops into calls of
// the functions under test.
const void* PlainFind(const unsigned char* bytes, unsigned char byte, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (bytes[k] == byte) return bytes + k;
  }
  return nullptr;
}

int Sign(int n) { return (n > 0) - (n < 0); }

int PlainCompare(const unsigned char* a, const unsigned char* b, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    if (a[k] != b[k]) return a[k] - b[k];
  }
  return 0;
}

constexpr size_t kLongest = 80;
constexpr size_t kRoom = 16 + kLongest + 32;

void Fill(unsigned char* bytes, size_t count, unsigned seed) {
  for (size_t k = 0; k < count; ++k) bytes[k] = static_cast<unsigned char>(((k + seed) * 37) | 1);
}

void TestFind(unsigned char* area) {
  for (size_t length = 0; length <= kLongest; ++length) {
    for (size_t start = 0; start < 16; ++start) {
      unsigned char* bytes = area + start;
      // The bytes are odd; 0x80 stands at `at` (at == length: not within the piece) and past it.
      for (size_t at = 0; at <= length; ++at) {
        Fill(area, kRoom, static_cast<unsigned>(length));
        if (at < length) bytes[at] = 0x80;
        for (size_t k = length; k < length + 20 && start + k < kRoom; ++k) bytes[k] = 0x80;
        if (std::memchr(bytes, 0x80, length) != PlainFind(bytes, 0x80, length)) Fail("memchr", length, start, at);
        // Only the low eight bits of the value are sought.
        if (std::memchr(bytes, 0x180, length) != PlainFind(bytes, 0x80, length))
          Fail("memchr 0x180", length, start, at);
      }
    }
  }
}

void TestCompare(unsigned char* area) {
  static unsigned char other[kRoom];
  for (size_t length = 0; length <= kLongest; ++length) {
    for (size_t start = 0; start < 16; ++start) {
      for (size_t at = 0; at <= length; ++at) {
        for (int way : {-1, 1}) {
          Fill(area, kRoom, 3);
          Fill(other, kRoom, 3);
          unsigned char* a = area + start;
          unsigned char* b = other + (start * 5) % 16;
          std::memcpy(b, a, kLongest);
          // A difference at `at`, and one in each byte past the piece, which must not count.
          if (at < length) b[at] = static_cast<unsigned char>(a[at] + way * 0x40);
          for (size_t k = length; k < length + 20; ++k) b[k] = static_cast<unsigned char>(a[k] ^ 0xFF);
          if (Sign(std::memcmp(a, b, length)) != Sign(PlainCompare(a, b, length))) Fail("memcmp", length, start, at);
        }
      }
    }
  }
}

void TestCopy(unsigned char* area) {
  static unsigned char want[kRoom];
  for (size_t length = 0; length <= kLongest; ++length) {
    for (size_t from = 0; from < 24; ++from) {
      for (size_t to = 0; to < 24; ++to) {
        // Within one area, overlapping for near starts: the copy as a plain loop through a
        // buffer of its own.
        Fill(area, kRoom, static_cast<unsigned>(from));
        unsigned char piece[kLongest];
        for (size_t k = 0; k < length; ++k) piece[k] = area[from + k];
        for (size_t k = 0; k < kRoom; ++k) want[k] = area[k];
        for (size_t k = 0; k < length; ++k) want[to + k] = piece[k];
        std::memmove(area + to, area + from, length);
        if (PlainCompare(area, want, kRoom) != 0) Fail("memmove", length, from, to);
        if (to + length <= from || from + length <= to) {
          Fill(area, kRoom, static_cast<unsigned>(from));
          std::memcpy(area + to, area + from, length);
          if (PlainCompare(area, want, kRoom) != 0) Fail("memcpy", length, from, to);
        }
      }
    }
    for (size_t start = 0; start < 16; ++start) {
      Fill(area, kRoom, 7);
      for (size_t k = 0; k < kRoom; ++k) want[k] = area[k];
      for (size_t k = 0; k < length; ++k) want[start + k] = 0xA5;
      std::memset(area + start, 0x1A5, length);
      if (PlainCompare(area, want, kRoom) != 0) Fail("memset", length, start, 0);
    }
  }
}

// Pieces whose last byte is the memory's last: a block read past them would leave the memory.
void TestAtMemoryEnd() {
  size_t pages = __builtin_wasm_memory_grow(0, 1);
  if (pages == SIZE_MAX) {
    Fail("memory.grow", 0, 0, 0);
    return;
  }
  auto* end = reinterpret_cast<unsigned char*>((pages + 1) * 65536);
  for (size_t length = 0; length <= kLongest; ++length) {
    unsigned char* bytes = end - length;
    Fill(bytes, length, 11);
    if (std::memchr(bytes, 0x80, length) != nullptr) Fail("memchr at the end", length, 0, length);
    if (length > 0) {
      bytes[length - 1] = 0x80;
      if (std::memchr(bytes, 0x80, length) != bytes + length - 1) Fail("memchr at the end", length, 0, length - 1);
      // Given more bytes than there are, where the byte is found before their end.
      if (std::memchr(bytes, 0x80, SIZE_MAX) != bytes + length - 1) Fail("memchr past the end", length, 0, length - 1);
    }
    unsigned char copy[kLongest];
    for (size_t k = 0; k < length; ++k) copy[k] = bytes[k];
    if (std::memcmp(bytes, copy, length) != 0 || std::memcmp(copy, bytes, length) != 0) {
      Fail("memcmp at the end", length, 0, length);
    }
    if (length > 0) {
      copy[length - 1] ^= 1;
      if (Sign(std::memcmp(bytes, copy, length)) != Sign(PlainCompare(bytes, copy, length))) {
        Fail("memcmp at the end", length, 0, length - 1);
      }
    }
  }
}

}  // namespace

int main() {
  static unsigned char area[kRoom];
  TestFind(area);
  TestCompare(area);
  TestCopy(area);
  TestAtMemoryEnd();
  if (failures == 0) {
    std::printf("all byte functions agree with the plain loops\n");
    return 0;
  }
  std::printf("%d failures\n", failures);
  return 1;
}
