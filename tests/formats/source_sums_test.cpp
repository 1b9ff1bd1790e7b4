// A file's sums are read in one pass over it, and the CRC-32 a patch's reading asks for next is
// the one that pass took, not a second reading; a view of part of the file reads its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/scratch_dir.h"

namespace {

// The host's reads as the test counts them: none succeeds, so the bytes are read in memory.
struct Counted {
  int crcReads = 0;
  int sumReads = 0;
};

PatchSource CountedSource(const std::string& bytes, Counted& counted) {
  PatchSource source;
  source.bytes = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  source.host = &counted;
  source.crcOf = [](void* host, uint64_t, uint64_t, uint32_t&) {
    ++static_cast<Counted*>(host)->crcReads;
    return false;
  };
  source.sumsOf = [](void* host, uint64_t, uint64_t, FileSums&) {
    ++static_cast<Counted*>(host)->sumReads;
    return false;
  };
  return source;
}

}  // namespace

TEST(SourceSums, TheCrcOfTheFileIsNotReadAgain) {
  std::string bytes = PatternBytes(3 << 20, 9);
  Counted counted;
  PatchSource file = CountedSource(bytes, counted);
  FileSums sums = SourceSums(file);
  uint32_t expected = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  EXPECT_EQ(sums.crc, expected);
  EXPECT_EQ(counted.sumReads, 1);
  EXPECT_EQ(SourceCrc(file), expected);
  PatchSource copy = file;
  EXPECT_EQ(SourceCrc(copy), expected);
  EXPECT_EQ(counted.crcReads, 0);
}

TEST(SourceSums, AViewOfPartOfTheFileReadsItsOwnCrc) {
  std::string bytes = PatternBytes(4096, 4);
  Counted counted;
  PatchSource file = CountedSource(bytes, counted);
  SourceSums(file);
  PatchSource past = file;
  past.bytes = past.bytes.subspan(512);
  past.start = 512;
  uint32_t expected = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()) + 512, 4096 - 512));
  EXPECT_EQ(SourceCrc(past), expected);
  PatchSource shorter = file;
  shorter.bytes = shorter.bytes.first(100);
  EXPECT_EQ(SourceCrc(shorter), static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), 100)));
  EXPECT_EQ(counted.crcReads, 2);
}
