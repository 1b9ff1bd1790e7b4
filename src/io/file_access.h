// The seam between the patcher and its dry run: the only file operations the two do
// differently. zembrix links target_real.cpp, zembrix-check links target_dry.cpp; everything
// else about files (names, opening, sizes, positions, line splitting) is one code for both.
//
// Another way for a byte to travel (a mapping of a regular file, a file held in the browser's
// memory) lies behind these same operations, as file_bytes.h decides, never beside them.
#pragma once

#include <cstdint>

#include "io/failure.h"

struct ScriptReader;
struct TargetFile;

// What the dry run keeps beside the target for the whole run: the bytes it would have written,
// per file, so that whatever it reads later (the same byte again, the file by another name, the
// script itself) shows them as the real run would. Defined in target_dry.cpp; the patcher has
// none.
struct DryState;

struct FileAccess {
  // Maps the target once it has made enough byte accesses. Patcher: for reading and writing.
  // Dry run: for reading only, so that no store can ever reach the file.
  static void map(TargetFile& target);
  // A hint that the byte at `offset` is wanted soon, where the dry run looks it up first.
  static void prefetch(const TargetFile& target, uint64_t offset);
  // The byte at the target's position. Patcher: the file's. Dry run: its own would-be write
  // there if it made one, else the file's.
  static FailureCode readByte(TargetFile& target, uint8_t& byte);
  // Patcher: the byte reaches the file before the next line runs. Dry run: it is kept where a
  // real write would stick, and the file is left alone.
  static FailureCode writeByte(TargetFile& target, uint8_t byte);
  // Patcher: a regular file this opening wrote to is flushed to stable storage, then closed.
  // Dry run: closed, with nothing to flush.
  static FailureCode close(TargetFile& target);
  // One fill of the script reader's buffer, `got` bytes. Patcher: the file's. Dry run: the
  // file's, with the would-be writes of the reader's target to those bytes of the script.
  static FailureCode fillScript(ScriptReader& reader, int& got);
  // A new opening of the target, and the end of the target's life.
  static void opened(TargetFile& target);
  static void forget(TargetFile& target);
};
