// An xz stream read piece by piece, as xdelta3 writes its LZMA sections: a stream header, one
// block of one LZMA2 filter, and LZMA2 chunks, each piece ending where the writer flushed (at the
// end of a chunk); the stream is never finished. The browser's build reads LZMA sections with it;
// natively liblzma does (vcdiff_lzma.cpp), and a test holds the two to the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The largest dictionary a stream may ask for: 64 MiB, as natively (xdelta3 asks for 256 KiB).
inline constexpr uint32_t kXzLargestDictionary = uint32_t{64} << 20;

struct XzStream {
  enum class Part { streamHeader, blockHeader, chunks, ended };
  Part part = Part::streamHeader;
  // The dictionary: the last bytes made since it was last reset, as a ring of `capacity` bytes
  // that grows to it as bytes are made (a stream may ask for much more than it uses); `ring`
  // is where the next byte goes.
  std::vector<uint8_t> dictionary;
  size_t capacity = 0;
  size_t ring = 0;
  uint64_t made = 0;
  // The LZMA state that goes on from chunk to chunk.
  bool haveProperties = false;
  bool dictionaryReady = false;
  unsigned lc = 0, lp = 0, pb = 0;
  unsigned state = 0;
  uint32_t reps[4] = {0, 0, 0, 0};
  // The coder's probabilities: the fixed ones, then 0x300 for each literal context.
  std::vector<uint16_t> probs;
};

// Reads `coded`, the next piece of the stream, which must end at the end of a chunk, and appends
// what it makes to `out`, `most` bytes at most. False where the bytes are no such stream, are
// damaged, or would make more.
bool ReadXzPiece(XzStream& stream, std::span<const uint8_t> coded, std::vector<uint8_t>& out, size_t most);
