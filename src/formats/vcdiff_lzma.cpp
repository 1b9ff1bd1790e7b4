// The LZMA sections of VCDIFF, decoded and coded by liblzma.
#include "formats/vcdiff_lzma.h"

#include <lzma.h>

#include <algorithm>
#include <bit>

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

namespace {

// The coder's dictionary: what a section may refer back to in the sections of its kind before it,
// at most. A stream starts with one of the first section's size, or of an eighth of the file made
// where that is larger, so that a small file's coder takes little memory and a large one's reaches
// back across windows.
constexpr uint32_t kEncoderDictionary = uint32_t{4} << 20;
constexpr uint32_t kSmallestDictionary = uint32_t{64} << 10;
// The size of a piece of coder bytes taken out at a time.
constexpr size_t kOutPiece = size_t{1} << 16;

}  // namespace

struct LzmaEncoder {
  uint64_t made;
  lzma_stream streams[3] = {LZMA_STREAM_INIT, LZMA_STREAM_INIT, LZMA_STREAM_INIT};
  bool started[3] = {false, false, false};
};

LzmaEncoder* OpenLzmaEncoder(uint64_t made) { return new LzmaEncoder{made}; }

void CloseLzmaEncoder(LzmaEncoder* encoder) {
  if (encoder == nullptr) return;
  for (int kind = 0; kind < 3; ++kind) {
    if (encoder->started[kind]) lzma_end(&encoder->streams[kind]);
  }
  delete encoder;
}

bool EncodeLzma(LzmaEncoder& encoder, SectionKind kind, std::span<const uint8_t> section, std::string& coded) {
  auto k = static_cast<int>(kind);
  lzma_stream& stream = encoder.streams[k];
  if (!encoder.started[k]) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 6) != 0) return false;
    // Matches longer than this are taken as they are: the sections' repeats are short.
    options.nice_len = 32;
    uint64_t wanted = std::max<uint64_t>(section.size(), encoder.made / 8);
    options.dict_size =
        static_cast<uint32_t>(std::bit_ceil(std::clamp<uint64_t>(wanted, kSmallestDictionary, kEncoderDictionary)));
    // No section is aligned to anything: a literal is told by the byte before it alone, by its
    // four high bits (the most LZMA2 takes) in the data, by three in the instructions and two in
    // the addresses, whose bytes are numbers that the low bits tell little of.
    options.lc = kind == SectionKind::data ? 4 : kind == SectionKind::inst ? 3 : 2;
    options.lp = 0;
    options.pb = 0;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_stream_encoder(&stream, filters, LZMA_CHECK_NONE) != LZMA_OK) return false;
    encoder.started[k] = true;
  }
  stream.next_in = section.data();
  stream.avail_in = section.size();
  uint8_t piece[kOutPiece];
  for (;;) {
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    lzma_ret result = lzma_code(&stream, LZMA_SYNC_FLUSH);
    coded.append(reinterpret_cast<const char*>(piece), sizeof piece - stream.avail_out);
    if (result == LZMA_STREAM_END) return true;
    if (result != LZMA_OK) return false;
  }
}
