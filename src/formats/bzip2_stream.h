// A bzip2 stream read piece by piece into a buffer of the caller's, as the BDF patches hold
// theirs: the stream's header, blocks of Huffman-coded move-to-front symbols over a
// Burrows-Wheeler transform of run-length coded bytes, each with its CRC, and the stream's CRC
// at its end. Memory is bounded by the block size the header declares (100k to 900k symbols);
// a block that holds more is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

enum class Bzip2Fault : uint8_t {
  none,
  broken,     // not a bzip2 stream, or a block that does not decode
  cutShort,   // the bytes end inside the stream
  blockCrc,   // a block's bytes have another CRC than it holds (made, stored)
  streamCrc,  // the blocks' CRCs combine to another than the stream holds (made, stored)
};

struct Bzip2Stream {
  std::span<const uint8_t> coded;
  // The bits not yet read: `have` of them at the top of `bits`, then the bytes from `next`.
  size_t next = 0;
  uint64_t bits = 0;
  int have = 0;
  // Where the stream stands: before its header, between blocks, giving out a block's bytes, at
  // its end, or stopped by a fault.
  enum class Part : uint8_t { header, blocks, block, ended, failed } part = Part::header;
  Bzip2Fault fault = Bzip2Fault::none;
  // The byte of `coded` where the fault was found, and the CRCs a CRC fault compares.
  size_t faultAt = 0;
  uint32_t made = 0;
  uint32_t stored = 0;
  // The most symbols a block may hold, as the header declares it.
  uint32_t blockMost = 0;
  // The block being given out: each entry's low byte is a byte of the transform, its high bits
  // the entry that follows it; how many are left, and where the next one is.
  std::vector<uint32_t> links;
  uint32_t left = 0;
  uint32_t link = 0;
  // The byte where the block began, its CRC as held and as made so far, the stream's CRCs.
  size_t blockAt = 0;
  uint32_t blockStored = 0;
  uint32_t blockCrc = 0;
  uint32_t combined = 0;
  // Undoing the runs of four: the last byte, how many times it came, a repeat still to give.
  uint32_t last = 0;
  uint32_t same = 0;
  uint32_t repeat = 0;
};

// A stream over `coded`, which it does not copy.
Bzip2Stream Bzip2Over(std::span<const uint8_t> coded);
// The next bytes of the stream into `out`, `most` of them where the stream has so many: how many
// were given. Fewer where the stream ended (part ended) or a fault stopped it (part failed).
size_t ReadBzip2(Bzip2Stream& stream, uint8_t* out, size_t most);
