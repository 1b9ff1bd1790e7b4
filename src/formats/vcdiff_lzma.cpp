// The LZMA sections of VCDIFF, decoded by liblzma.
#include "formats/vcdiff_lzma.h"

#include <lzma.h>

namespace {

// A patch may ask for a dictionary of any size; xdelta3 writes 256 KiB. More than this is refused.
constexpr uint64_t kMemoryLimit = uint64_t{64} << 20;

}  // namespace

struct LzmaState {
  lzma_stream streams[3] = {LZMA_STREAM_INIT, LZMA_STREAM_INIT, LZMA_STREAM_INIT};
  bool started[3] = {false, false, false};
};

LzmaState* OpenLzma() { return new LzmaState; }

void CloseLzma(LzmaState* state) {
  if (state == nullptr) return;
  for (int kind = 0; kind < 3; ++kind) {
    if (state->started[kind]) lzma_end(&state->streams[kind]);
  }
  delete state;
}

Decoded DecodeLzma(LzmaState& state, SectionKind kind, std::span<const uint8_t> coded, uint64_t size,
                   std::vector<uint8_t>& out) {
  auto k = static_cast<int>(kind);
  lzma_stream& stream = state.streams[k];
  if (!state.started[k]) {
    if (lzma_stream_decoder(&stream, kMemoryLimit, 0) != LZMA_OK) return Decoded::damaged;
    state.started[k] = true;
  }
  out.resize(static_cast<size_t>(size));
  stream.next_in = coded.data();
  stream.avail_in = coded.size();
  stream.next_out = out.data();
  stream.avail_out = out.size();
  lzma_ret result = lzma_code(&stream, LZMA_RUN);
  if (result != LZMA_OK || stream.avail_out != 0) return Decoded::damaged;
  // The section ends where a flush ended its bytes: what input is left must yield no more.
  while (stream.avail_in > 0) {
    uint8_t more;
    size_t before = stream.avail_in;
    stream.next_out = &more;
    stream.avail_out = 1;
    result = lzma_code(&stream, LZMA_RUN);
    if (result != LZMA_OK || stream.avail_out == 0 || stream.avail_in == before) return Decoded::damaged;
  }
  return Decoded::ok;
}
