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
  // For --facts: the system, its N64 boot code and each checksum (its name, the value it holds
  // and the one due, whether FILE held it right, whether it is written), as JSON; null where the
  // file made holds no checksum known.
  std::string facts = "null";
};

// Whether the file made, `madeSize` bytes, is worth reading for its checksums: with --fix-checksum
// where it can be a ROM, with --facts where FILE is one, and otherwise only where FILE holds a
// checksum that is right (what a patch can break).
bool ChecksumsWanted(bool fix, bool facts, std::span<const uint8_t> file, uint64_t madeSize);
// Reviews the checksums of `made` (the file the patch makes of `file`, changed in place where they
// are written); `madeName` and `fileName` name them in the notes.
ChecksumReview ReviewChecksums(bool fix, std::span<const uint8_t> file, std::vector<uint8_t>& made,
                               std::string_view fileName, std::string_view madeName);
