// The seam between the patcher and its dry run: the only file operations the two do
// differently. zembrix links target_real.cpp, zembrix-check links target_dry.cpp; everything
// else about files (names, opening, sizes, positions, line splitting) is one code for both.
//
// Another way for a byte to travel (a mapping of a regular file, a browser's host) is the
// file mapping behind these same operations, never a second mechanism.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>

#include "io/failure.h"
#include "io/opened_file.h"

struct ScriptReader;
struct TargetFile;

// The bytes a dry run would have written, per file and offset, so that whatever it reads
// later (the same byte again, the file by another name, the script itself) shows them as the
// real run would. The patcher leaves it empty.
struct WriteOverlay {
  using Key = std::tuple<uint64_t, uint64_t, uint64_t>;
  static Key at(const FileIdentity& file, uint64_t offset) { return {file.device, file.inode, offset}; }
  std::map<Key, uint8_t> bytes;
};

struct FileAccess {
  // Maps the target once it has made enough byte accesses. Patcher: for reading and writing.
  // Dry run: for reading only, so that no store can ever reach the file.
  static void map(TargetFile& target);
  // The byte at the target's position. Patcher: the file's. Dry run: its own would-be write
  // there if it made one, else the file's.
  static FailureCode readByte(TargetFile& target, uint8_t& byte);
  // Patcher: the byte reaches the file before the next line runs. Dry run: it is kept in the
  // overlay where a real write would stick, and the file is left alone.
  static FailureCode writeByte(TargetFile& target, uint8_t byte);
  // Patcher: a regular file this opening wrote to is flushed to stable storage, then closed.
  // Dry run: closed, with nothing to flush.
  static FailureCode close(TargetFile& target);
  // One fill of the script reader's buffer, `got` bytes. Patcher: the file's. Dry run: the
  // file's, with the would-be writes of the reader's target to those bytes of the script.
  static FailureCode fillScript(ScriptReader& reader, int& got);
};
