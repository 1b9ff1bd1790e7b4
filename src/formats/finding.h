// What a reading of a patch found that stops it, as data: a reason and its numbers. The sentences
// that tell it stand once, in finding_text.cpp, and the line of facts names the reason too.
#pragma once

#include <cstdint>
#include <string>

// How a patch is damaged, at the byte of the patch a finding names.
enum class Damage : uint8_t {
  tooShort,
  ownCrc,  // its own CRC-32 (stored, computed)
  endsInNumber,
  numberTooLarge,
  ipsNoEof,
  ipsRecordPastEnd,
  ipsZeroRun,
  ipsAfterEof,
  upsHunkPastEnd,
  upsHunkUnclosed,
  resultCrc,  // the CRC-32 of what it made (made, promised)
  bpsMetadataPastEnd,
  bpsWritesPastEnd,
  bpsReadPastEnd,
  bpsOutsideSource,
  bpsOutsideTarget,
  bpsTargetShort,
  vcdiffHeaderBits,
  vcdiffUnknownCoder,
  vcdiffHeaderPastEnd,
  vcdiffNoWindow,
  vcdiffWindowBits,
  vcdiffFromTarget,
  vcdiffSectionBits,
  vcdiffWindowLength,
  vcdiffWindowPastEnd,
  vcdiffWindowTooLarge,
  vcdiffAddressesTooLarge,
  vcdiffDataUndecoded,
  vcdiffInstructionsUndecoded,
  vcdiffAddressesUndecoded,
  vcdiffAddressPastHere,
  vcdiffCopyPastSegment,
  vcdiffDataShort,
  vcdiffInstructionShort,
  vcdiffAddressShort,
  vcdiffTooMuch,
  vcdiffTooLittle,
  vcdiffUnused,
  ppfVersion,
  ppfEncoding,
  ppfImageType,
  ppfTrailer,
  ppfRecordPastEnd,
  ppfEmptyRecord,
  ppfZeroRun,
  ppfTooFar,
  ebpJson,
  dpsMode,
  dpsCopyPastEnd,
  ips32NoEeof,
  apsType,
  apsEncoding,
  apsImageFormat,
  apsPastSize,
  apsGbaLength,
  apsGbaOrder,
  apsGbaPastEnd,
  apsGbaMadeCrc,
  rupUnknownCommand,
  rupNoEnd,
  rupRecordBeforeFile,
  rupRecordPastEnd,
  rupRecordsOverlap,
  rupOverflowKind,
  rupOverflowLength,
  rupNoFile,
  resultMd5,  // the MD5 of what it made (made, promised: the finding's two MD5s)
  bdfHeaderShort,
  bdfNegative,
  bdfStreamsPastEnd,
  bdfControlBroken,
  bdfDiffBroken,
  bdfExtraBroken,
  bdfControlShort,
  bdfDiffShort,
  bdfExtraShort,
  bdfBlockCrc,   // a bzip2 block's CRC (made, stored)
  bdfStreamCrc,  // a bzip2 stream's CRC (made, stored)
  bdfPastNewSize,
  bdfFileOutside,
};

enum class Refusal : uint8_t {
  none,
  noPatch,         // no format's magic
  damaged,         // `damage` at byte `at`
  forAnotherFile,  // the source it names (`expected`) is not the file (`file`)
  windowChecksum,  // VCDIFF: the window at byte `at` made bytes with another Adler-32
  copyPastEnd,     // VCDIFF: the window at byte `at` copies [from, to) past the file's end
  sizeChange,      // a script cannot change the size: the patch makes `made` bytes
  codeTable,       // VCDIFF: a code table of its own
  writingFailed,   // the new file could not be written (`error`)
  // PPF: its copy of 1024 bytes of the file at `from` is not the file's.
  ppfBlock,
  // PPF: the file holds every byte the patch writes: it is the file the patch makes.
  ppfPatchedAlready,
  // PPF (version `first`) without undo data, asked to turn a file back.
  ppfNoUndo,
  // PPF, backwards: the file holds the undo data, not the patch's bytes.
  ppfMadeFrom,
  // PPF, backwards: the file holds `from` of the `to` bytes the patch writes.
  ppfNotMade,
  forAnotherSize,  // the size it names (`expectedSize`) is not the file's (`fileSize`)
  apsN64Header,    // APS-N64: the ROM's header bytes are not those the patch names (`aps`)
  apsGbaSize,      // APS-GBA: the file is not of the size it expects (`expectedSize`, `fileSize`)
  apsGbaBlock,     // APS-GBA: the block at `from` has CRC16 `second`, not `first`
  md5Misfit,       // the `files` files the patch names: none has the file's size and MD5 (the first's, expected)
};

struct Finding {
  Refusal refusal = Refusal::none;
  Damage damage = Damage::tooShort;
  // The byte of the patch: where it is damaged, or where the window that shows it stands.
  uint64_t at = 0;
  // Two checksums the finding compares: stored and computed, made and promised, made and stored.
  uint32_t first = 0;
  uint32_t second = 0;
  // A size and a CRC-32: the source a patch names, and the file's.
  uint64_t expectedSize = 0;
  uint32_t expectedCrc = 0;
  uint64_t fileSize = 0;
  uint32_t fileCrc = 0;
  // What a window copies past the file's end; the size the patch makes.
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t made = 0;
  int error = 0;
  // APS-N64: the cart ID and country (ROM bytes 3C to 3E) and the header CRCs (bytes 10 to 17)
  // the patch names and the file's, each as the bytes stand, the first one the most significant;
  // the file's are read only where it is long enough.
  struct ApsHeader {
    uint32_t cart = 0;
    uint64_t crcs = 0;
    uint32_t fileCart = 0;
    uint64_t fileCrcs = 0;
  } aps = {};
  // Two MD5s the finding compares: expected and the file's, made and promised; how many files
  // the patch names.
  unsigned char expectedMd5[16] = {};
  unsigned char fileMd5[16] = {};
  uint64_t files = 0;

  bool found() const { return refusal != Refusal::none; }
  // The patch is for another file, as its checks tell.
  bool misfit() const {
    return refusal == Refusal::forAnotherFile || refusal == Refusal::windowChecksum ||
           refusal == Refusal::copyPastEnd || refusal == Refusal::forAnotherSize || refusal == Refusal::ppfBlock ||
           refusal == Refusal::apsN64Header || refusal == Refusal::apsGbaSize || refusal == Refusal::apsGbaBlock ||
           refusal == Refusal::md5Misfit;
  }
};

// The names the messages give, and whether the user asked for the patch to be applied
// backwards, turning the file it makes back into the one it was made from (--reverse).
struct PatchNames {
  std::string patch;
  std::string file;
  bool reverse = false;
};

// The one line that says what was found (without the program's name in front); empty where
// nothing was.
std::string TellFinding(const Finding& finding, const PatchNames& names);

// What keeps a patch from being made: an IPS patch cannot reach `offset` (a change, or the size to
// cut or grow to; `shorter` where NEW is cut, which not every format can hold); a VCDIFF window at
// `at` of NEW would copy from stretches of OLD farther apart than its addresses reach; a patch
// made that does not give NEW (`read`: what its reading found, where it found anything); a patch
// made in `format` that begins as a patch of `found`.
std::string TellIpsTooFar(uint64_t offset, bool shorter = false);
std::string TellVcdiffSegmentTooLong(uint64_t at);
std::string TellNotReadBack(std::string_view format, std::string_view read);
std::string TellMadeAsAnother(std::string_view format, std::string_view found);
enum class PatchFormat;
// A patch of `format` cannot make a file shorter (PPF, EBP): NEW has `newSize` bytes, OLD `oldSize`.
std::string TellCannotShrink(PatchFormat format, uint64_t oldSize, uint64_t newSize);
