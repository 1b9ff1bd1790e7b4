// CRC-32 on 256 MiB in memory (or MIB, the second argument): the program's (folding where the processor multiplies
// without carries), the program's tables alone, zlib's crc32 and a plain read of the bytes, interleaved, each round in
// a new order; medians in GB/s and the ratios to zlib. Built with the tests (zlib is theirs):
//   cmake --preset release && cmake --build --preset release && build-release/crc32_bench
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc32.h"

namespace {

uint32_t PlainRead(const unsigned char* at, size_t length) {
  // Eight bytes a step, summed, so that every byte is read and the loop is not the cost.
  uint64_t sum = 0;
  for (size_t i = 0; i + 8 <= length; i += 8) {
    uint64_t word;
    __builtin_memcpy(&word, at + i, 8);
    sum += word;
  }
  return static_cast<uint32_t>(sum ^ (sum >> 32));
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // crc32_bench [ROUNDS [MIB]]
  int rounds = argc > 1 ? std::stoi(argv[1]) : 9;
  size_t size = (argc > 2 ? std::stoul(argv[2]) : size_t{256}) << 20;
  std::vector<unsigned char> data(size);
  std::mt19937_64 random(1);
  for (size_t i = 0; i < size; i += 8) {
    uint64_t v = random();
    __builtin_memcpy(data.data() + i, &v, 8);
  }
  struct Contender {
    const char* name;
    std::function<uint32_t()> run;
    std::vector<double> rates;
  };
  std::vector<Contender> contenders = {
      {Crc32Folds() ? "zembrix (folding)" : "zembrix (tables: no folding here)",
       [&] { return Crc32(0, data.data(), size); },
       {}},
      {"zembrix tables", [&] { return Crc32ByTables(0, data.data(), size); }, {}},
      {"zlib crc32", [&] { return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size))); }, {}},
      {"plain read", [&] { return PlainRead(data.data(), size); }, {}},
  };
  uint32_t want = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(size)));
  volatile uint32_t sink = 0;
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<size_t>(r)) % contenders.size()];
      auto start = std::chrono::steady_clock::now();
      uint32_t got = c.run();
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (c.name[0] == 'z' && c.name[1] == 'e' && got != want) {
        std::fprintf(stderr, "WRONG: %s gives %08X, zlib %08X\n", c.name, got, want);
        return 1;
      }
      sink = sink ^ got;
      c.rates.push_back(static_cast<double>(size) / seconds / 1e9);
    }
  }
  std::printf("CRC-32 of %zu MiB in memory, %d interleaved rounds (median GB/s):\n", size >> 20, rounds);
  for (const Contender& c : contenders) std::printf("  %-36s %6.2f\n", c.name, Median(c.rates));
  double zlib = Median(contenders[2].rates);
  std::printf("  %-36s %6.2f   (goal >= 2)\n", "zembrix / zlib", Median(contenders[0].rates) / zlib);
  std::printf("  %-36s %6.2f   (zlib's is the floor)\n", "zembrix tables / zlib", Median(contenders[1].rates) / zlib);
  return 0;
}
