// The browser's build has no liblzma: an LZMA section cannot be read there.
#include "convert/vcdiff_lzma.h"

struct LzmaState {};

LzmaState* OpenLzma() { return nullptr; }

void CloseLzma(LzmaState*) {}

Decoded DecodeLzma(LzmaState&, SectionKind, std::span<const uint8_t>, uint64_t, std::vector<uint8_t>&) {
  return Decoded::unavailable;
}
