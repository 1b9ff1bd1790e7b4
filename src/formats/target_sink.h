// Where the bytes a patch makes go, from the first to the last: compared with the file's, as the
// changes of a script (a patch that keeps the file's size), or written as a new file
// (zembrix-convert --apply).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/maker.h"
#include "formats/patch_formats.h"
#include "io/stream_files.h"

struct TargetSink {
  // Changes: made of `source`, kept in `changes`. A file: written to `out`, the CRC-32 of what
  // was written kept as it goes, the last bytes kept for copies that read them back.
  static TargetSink changesOf(const PatchSource& source, std::vector<ByteChange>& changes);
  // `before` bytes stand in the file before the target (a header kept).
  static TargetSink fileOf(const PatchSource& source, OutputStream& out, uint64_t before = 0);
  // Only counted and checked: whether a patch fits a file, before anything is written.
  static TargetSink discarding(const PatchSource& source);
  // Compared with `expected`, the file a patch made is to make, byte for byte (nothing kept).
  static TargetSink comparing(const PatchSource& source, const NewFile& expected);

  // What a format wants of a file written: the CRC-32 of what was written (UPS, BPS), the bytes
  // written read back (BPS's TargetCopy). Asked before the first byte.
  void wantCrc() { crcWanted = true; }
  void wantReadBack();

  // The next `count` bytes: these; the source's from `from` (which must hold them); zeros (the
  // source's bytes past its end, as UPS and IPS grow a file); or the target's own from `from`,
  // one by one, so that a copy just behind the end of what is written repeats it.
  void bytes(const uint8_t* data, uint64_t count);
  void fromSource(uint64_t from, uint64_t count);
  void zeros(uint64_t count);
  void fromTarget(uint64_t from, uint64_t count);
  // A byte of the target written already.
  uint8_t targetByte(uint64_t at);
  // A byte of the file (the source), read by the host near the last ones where it can.
  uint8_t fileByte(uint64_t position);

  uint64_t written() const { return at; }
  // The CRC-32 of what was written: for changes, from the file's.
  uint32_t crc(uint32_t sourceCrc) const;
  // An error of writing the file (errno), which ended the writing; 0 while there is none.
  int error() const { return failed; }
  // Compared: whether a byte made is not the one expected, or more were made.
  bool differs() const { return differed; }

  const PatchSource* source = nullptr;
  std::vector<ByteChange>* changes = nullptr;
  OutputStream* out = nullptr;
  const NewFile* expected = nullptr;

 private:
  void put(const uint8_t* data, size_t count);
  void change(uint64_t position, uint8_t byte);
  // Each of `count` bytes made from `at` on that differs from the file's is a change.
  void compare(const uint8_t* data, size_t count);
  void madeUpTo(uint64_t end);
  // The file's bytes [position, position + count) as the host read them, or null where it
  // cannot (then they are read through the mapping).
  const uint8_t* nearBytes(uint64_t position, size_t count);
  // Changes: `count` bytes on, the source's pages well behind them given back.
  void advance(uint64_t count);

  uint64_t at = 0;
  // Changes: the source's pages below this offset have been given back; compared, the expected
  // file's.
  uint64_t forgotten = 0;
  uint64_t expectedForgotten = 0;
  // Whether the file was read through its mapping since pages were last given back.
  bool mappedReads = true;
  // The file's bytes last read by the host: a page where reads land here and there, growing
  // to 256 KiB while they follow each other.
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  size_t windowLength = 0;
  // A file: its CRC-32 so far, its last kRecent bytes (a ring by offset), the first error.
  uint32_t written32 = 0;
  bool crcWanted = false;
  std::vector<uint8_t> recent;
  // A block of older bytes, read back from the file.
  std::vector<uint8_t> far;
  uint64_t farStart = UINT64_MAX;
  uint64_t before = 0;
  int failed = 0;
  bool differed = false;
  std::vector<uint8_t> expectedPiece;
};
