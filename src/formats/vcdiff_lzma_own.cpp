// The LZMA sections of VCDIFF in the browser's build, which has no liblzma: read by the program's
// own xz reader (xz_stream.h).
#include "formats/vcdiff_lzma.h"
#include "formats/xz_stream.h"

struct LzmaState {
  XzStream streams[3];
};

LzmaState* OpenLzma() { return new LzmaState; }

void CloseLzma(LzmaState* state) { delete state; }

Decoded DecodeLzma(LzmaState& state, SectionKind kind, std::span<const uint8_t> coded, uint64_t size,
                   std::vector<uint8_t>& out) {
  out.clear();
  if (size > SIZE_MAX) return Decoded::damaged;
  out.reserve(static_cast<size_t>(size));
  XzStream& stream = state.streams[static_cast<int>(kind)];
  if (!ReadXzPiece(stream, coded, out, static_cast<size_t>(size)) || out.size() != size) return Decoded::damaged;
  return Decoded::ok;
}

// No LZMA coder in the browser's build: a patch made there takes another secondary compressor.
struct LzmaEncoder {};

LzmaEncoder* OpenLzmaEncoder(uint64_t) { return nullptr; }

void CloseLzmaEncoder(LzmaEncoder*) {}

bool EncodeLzma(LzmaEncoder&, SectionKind, std::span<const uint8_t>, std::string&) { return false; }
