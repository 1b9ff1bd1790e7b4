// The LZMA sections of VCDIFF: one xz stream for each kind of section, fed the coder bytes of each
// compressed section in turn and never finished. Natively liblzma decodes them
// (vcdiff_lzma.cpp); the browser's build, which has no liblzma, reads them itself
// (vcdiff_lzma_own.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/vcdiff_coders.h"

struct LzmaState;
LzmaState* OpenLzma();
void CloseLzma(LzmaState* state);
Decoded DecodeLzma(LzmaState& state, SectionKind kind, std::span<const uint8_t> coded, uint64_t size,
                   std::vector<uint8_t>& out);

// The LZMA sections written: one xz stream for each kind of section (check none, one LZMA2
// filter), each section flushed so that it decodes to exactly its bytes, never finished. Natively
// liblzma codes them; the browser's build has none (OpenLzmaEncoder gives null there). `made`:
// the size of the file the patch makes, which no section outgrows by much, so that the coder's
// dictionary need not be larger.
struct LzmaEncoder;
LzmaEncoder* OpenLzmaEncoder(uint64_t made);
void CloseLzmaEncoder(LzmaEncoder* encoder);
// Appends the coder bytes of `section` to `coded`: false where liblzma fails.
bool EncodeLzma(LzmaEncoder& encoder, SectionKind kind, std::span<const uint8_t> section, std::string& coded);
