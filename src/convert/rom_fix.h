// A ROM's own checksum after the patch: told where the patch breaks one that was right, and
// with --fix-checksum written into the file made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/patch_source.h"

struct ChecksumReview {
  // The bytes to write into the file made, by offset, and the notes to say once it is made.
  std::vector<ByteChange> writes;
  std::vector<std::string> notes;
  // For a script's head: a line for each checksum written.
  std::string head;
};

// Whether the file made, `madeSize` bytes, is worth reading for its checksums: with --fix-checksum
// where it can be a ROM, and without only where FILE holds a checksum that is right.
bool ChecksumsWanted(bool fix, std::span<const uint8_t> file, uint64_t madeSize);
// Reviews the checksums of `made` (the file the patch makes of `file`, changed in place where they
// are written); `madeName` and `fileName` name them in the notes.
ChecksumReview ReviewChecksums(bool fix, std::span<const uint8_t> file, std::vector<uint8_t>& made,
                               std::string_view fileName, std::string_view madeName);
