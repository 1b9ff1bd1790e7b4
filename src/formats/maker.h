// Making a patch of two files: OLD, the file the patch is for, and NEW, the file it makes, of any
// sizes. The maker finds where NEW's bytes stand in OLD or earlier in NEW (the steps below), and
// each format writes those steps as its own patch; the patch is then read back by the format's
// own reader and applied to OLD, and kept only where it gives NEW byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/patch_source.h"

// NEW, the file a patch is made to make: its bytes, or OLD with `changes` made (a script's
// changes, none past OLD's end), as zembrix-convert --to has it.
struct NewFile {
  std::span<const uint8_t> bytes;
  const std::vector<ByteChange>* changes = nullptr;
  // As the patch names it, where the format names its files (VCDIFF).
  std::string_view name;
  // NEW's file where it is one taken whole: its pages are given back as the maker's passes leave
  // them, and the host reads its CRC-32 (else nothing is given back, and the bytes are read).
  const PatchSource* file = nullptr;

  // Of `old`'s size where NEW is OLD with changes.
  uint64_t size(const PatchSource& old) const { return changes != nullptr ? old.size() : bytes.size(); }
  // NEW's bytes [from, from + count) into `to`.
  void read(const PatchSource& old, uint64_t from, uint64_t count, uint8_t* to) const;
  // NEW's bytes [from, from + count) are not needed for now.
  void pass(uint64_t from, uint64_t count) const {
    if (file != nullptr) file->pass(from, count);
  }
};

// How hard the maker looks for the bytes NEW shares with OLD: 1 the fastest, 9 the smallest
// patch; 0 the default, which is level 5.
enum class VcdiffCoder { lzma, none, djw };
struct MakeSettings {
  int level = 0;
  VcdiffCoder coder = VcdiffCoder::lzma;
  // What an EBP patch tells of itself (--meta title=..., author=..., description=...), each
  // valid UTF-8; empty where not given.
  struct Meta {
    std::string title;
    std::string author;
    std::string description;
  };
  Meta meta = {};
};

// One step of making NEW from its first byte to its last: `length` bytes copied from OLD at
// `from`, copied from NEW itself at `from` (before the step's own position, byte by byte, so
// that a copy just behind repeats it), or added as NEW holds them.
enum class StepKind : uint8_t { sourceCopy, targetCopy, add };
// (Sixteen bytes: a large file's steps are many.)
struct Step {
  StepKind kind : 2;
  uint64_t length : 62;
  uint64_t from;

  static Step of(StepKind kind, uint64_t length, uint64_t from) {
    Step step;
    step.kind = kind;
    step.length = length;
    step.from = from;
    return step;
  }
};

// How a format pays for the steps, which the maker weighs them by: whether it compresses what it
// adds as LZMA does (a byte added then costs less than a byte, less than its frequency says as
// repeats among the bytes are found, a copy's step and address about what they do compressed),
// whether a copy from OLD at NEW's own offset needs no move (BPS's SourceRead), and whether a
// copy's address is written by VCDIFF's caches (else as a move of a cursor).
struct StepCosts {
  bool compressed = false;
  bool sourceRead = false;
  bool vcdiffAddresses = false;
};

// The steps that make NEW of OLD, as the maker finds them at `level`.
std::vector<Step> FindSteps(const PatchSource& old, const NewFile& now, int level, StepCosts costs = {});
