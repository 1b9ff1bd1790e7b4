// The browser's xz reader on any bytes, held to liblzma: the input's first byte cuts the rest into
// two pieces of one stream. Each piece the reader takes must be one that liblzma reads to the
// same bytes, and the reader never makes more than it is allowed.
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/xz_stream.h"

namespace {

constexpr size_t kMost = size_t{1} << 20;

// What liblzma makes of the next piece, as the reader is asked to: no more than kMost bytes.
bool LiblzmaReads(lzma_stream& stream, std::span<const uint8_t> piece, std::vector<uint8_t>& out) {
  // One buffer for every input: filling a new one each time would be most of the work.
  static std::vector<uint8_t> buffer(kMost + 1);
  stream.next_in = piece.data();
  stream.avail_in = piece.size();
  stream.next_out = buffer.data();
  stream.avail_out = buffer.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_in > 0 && stream.avail_out > 0) result = lzma_code(&stream, LZMA_RUN);
  out.assign(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(stream.avail_out));
  return result == LZMA_OK && stream.avail_in == 0 && out.size() <= kMost;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::span<const uint8_t> rest(data + 1, size - 1);
  size_t cut = std::min<size_t>(rest.size(), data[0] * rest.size() / 255);
  std::span<const uint8_t> pieces[2] = {rest.first(cut), rest.subspan(cut)};
  XzStream ours;
  lzma_stream theirs = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&theirs, uint64_t{kXzLargestDictionary} * 2, 0) != LZMA_OK) abort();
  for (std::span<const uint8_t> piece : pieces) {
    std::vector<uint8_t> made;
    bool read = ReadXzPiece(ours, piece, made, kMost);
    if (made.size() > kMost) abort();
    std::vector<uint8_t> expected;
    bool liblzma = LiblzmaReads(theirs, piece, expected);
    if (!read) break;
    if (!liblzma || made != expected) abort();
  }
  lzma_end(&theirs);
  return 0;
}
