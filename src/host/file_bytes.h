// How a file's bytes reach the program, decided here for every program and both hosts:
//   - a file reached a byte at a time (a target, the script) travels by the host's reads and
//     writes until its opening has made enough accesses, and is then held whole: natively
//     through a shared mapping (file_mapping.h), in the browser as a copy in the module's memory
//     (host_web_held.cpp);
//   - a file a program reads whole and here and there (zembrix-convert's patch and file) is taken
//     whole: natively mapped, its pages given back as a pass leaves them, in the browser read;
//   - a file wanted as it is, as a copy of its bytes (the script before a dry run, for its
//     notes), is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Holding a file whole costs calls of its own (a mapping, its flush and its end; in the browser a
// read of the whole file), more than a few one-byte accesses do: an opening holds its file once
// it has made this many. (The fuzzers and a test build hold at once, so that small targets take
// the held path.)
inline constexpr int kAccessesBeforeHolding = ZEMBRIX_MAP_AFTER;

// The accesses of one opening, until its file is held.
struct HoldingCount {
  // -1 where the file is never held, or held already.
  int left = -1;

  void start(bool holdable) { left = holdable ? kAccessesBeforeHolding : -1; }
  // Counts an access: true at the one after which the file is to be held.
  bool due() { return left >= 0 && --left < 0; }
};

// A regular file's bytes in memory, whole. False, with errno set, where it cannot be taken. A
// file cut short while it is mapped cannot give its bytes: the program then ends with `lostLine`
// on the console and exit status 1, its unfinished output removed.
struct WholeFile {
  const unsigned char* bytes = nullptr;
  uint64_t size = 0;
  // The opening it was taken from, which must stay open while the file is held.
  int descriptor = -1;
};
bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file, std::string_view lostLine);
// The pages of [offset, offset + length) are not needed for now; they are read again if they are.
void ForgetPages(const WholeFile& file, uint64_t offset, uint64_t length);
// How the bytes are read from now on: from start to end (pages read ahead), or here and there
// (only the page of a byte read, none around it).
void ReadInOrder(const WholeFile& file, bool inOrder);
void ReleaseWholeFile(WholeFile& file);

// A file taken whole that is let go when its holder goes: a patch of a chain, held for its step.
struct HeldWholeFile {
  WholeFile whole;

  HeldWholeFile() = default;
  HeldWholeFile(const HeldWholeFile&) = delete;
  HeldWholeFile& operator=(const HeldWholeFile&) = delete;
  ~HeldWholeFile() { ReleaseWholeFile(whole); }
  std::span<const unsigned char> bytes() const { return {whole.bytes, static_cast<size_t>(whole.size)}; }
};
