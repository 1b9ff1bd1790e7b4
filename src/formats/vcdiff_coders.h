// The secondary compressors of VCDIFF as xdelta3 writes them: a window's data, instruction and
// address sections, each of them where its bit is set, hold a size and coder bytes that decode to
// exactly that many bytes. LZMA (an xz stream that is never finished) and FGK (adaptive Huffman)
// go on across windows, one stream or tree for each kind of section; DJW (static Huffman) starts
// afresh in every section.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum class Secondary { none, djw, lzma, fgk };
enum class SectionKind { data = 0, inst = 1, addr = 2 };

// The coders' state for one patch. Made by OpenCoders; liblzma's streams live behind it.
struct CoderState;
struct CoderStateFree {
  void operator()(CoderState* state) const;
};
using Coders = std::unique_ptr<CoderState, CoderStateFree>;
Coders OpenCoders(Secondary secondary);

enum class Decoded { ok, damaged };
// Decodes the coder bytes `coded` of a section of `kind` into `out`, which must come to `size`
// bytes exactly with every coder byte used: damaged where they do not.
Decoded DecodeSection(CoderState& state, SectionKind kind, std::span<const uint8_t> coded, uint64_t size,
                      std::vector<uint8_t>& out);

// The DJW coder bytes of `section` (one table of codes), as xdelta3 reads them.
bool EncodeDjw(std::span<const uint8_t> section, std::string& coded);
