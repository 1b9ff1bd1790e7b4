// The seam between the patcher and its dry run: the only file operations the two do
// differently. zembrix links target_real.cpp, zembrix-check links target_dry.cpp; everything
// else about files (names, opening, sizes, positions, line splitting) is one code for both.
//
// Another way for a byte to travel (a mapping of a regular file, a browser's host) is the
// file mapping behind these same operations, never a second mechanism.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "io/failure.h"
#include "io/host_platform.h"
#include "io/opened_file.h"

struct ScriptReader;
struct TargetFile;

// The bytes a dry run would have written to one file, by offset: a flat table probed from the
// offset's hash, since the dry run looks a byte up on every read and every write; for the first
// bytes of a small file, a slot for each byte, found without a probe.
struct ByteOverlay {
  ByteOverlay() = default;
  ByteOverlay(const ByteOverlay&) = delete;
  ByteOverlay& operator=(const ByteOverlay&) = delete;
  ~ByteOverlay() { ReleaseTableMemory(entries, slots * sizeof(uint64_t)); }

  // Files up to this size have a slot for each byte: twice their size in memory at most, which
  // costs less than it saves only where many of their bytes are written.
  static constexpr uint64_t kDirectLimit = uint64_t{1} << 18;

  // Gives the first `size` bytes a slot each, where `size` is small enough.
  void reserveDirect(uint64_t size) {
    if (size <= kDirectLimit) direct.assign(static_cast<size_t>(size), 0);
  }
  // The byte written at `offset`, or false.
  bool find(uint64_t offset, uint8_t& byte) const {
    if (offset < direct.size()) {
      byte = static_cast<uint8_t>(direct[offset]);
      return (direct[offset] & kWritten) != 0;
    }
    if (count == 0) return false;
    for (size_t at = slot(offset);; at = (at + 1) & (slots - 1)) {
      if (entries[at] == 0) return false;
      if (entries[at] >> 8 == offset + 1) {
        byte = static_cast<uint8_t>(entries[at]);
        return true;
      }
    }
  }
  void put(uint64_t offset, uint8_t byte);
  bool empty() const { return count == 0 && !anyDirect; }
  // A hint that `offset` is looked up soon: its slot starts on its way to the cache.
  [[gnu::always_inline]] void prefetch(uint64_t offset) const {
    if (offset < direct.size()) {
      __builtin_prefetch(&direct[offset]);
    } else if (count != 0) {
      __builtin_prefetch(&entries[slot(offset)]);
    }
  }

 private:
  size_t slot(uint64_t offset) const {
    return static_cast<size_t>((offset * 0x9E3779B97F4A7C15ull) >> shift) & (slots - 1);
  }
  void grow();

  static constexpr uint16_t kWritten = 0x100;
  // The byte and kWritten for each offset below its size.
  std::vector<uint16_t> direct;
  bool anyDirect = false;
  // (offset + 1) << 8 | byte, 0 for a free slot, so that one load finds both; `slots` of them,
  // a power of two. Offsets stay far below 2^56.
  uint64_t* entries = nullptr;
  size_t slots = 0;
  size_t count = 0;
  int shift = 64;
};

// The dry run's would-be writes, per file (device, inode), so that whatever it reads later
// (the same byte again, the file by another name, the script itself) shows them as the real
// run would. The patcher leaves it empty.
struct WriteOverlay {
  std::map<std::pair<uint64_t, uint64_t>, ByteOverlay> files;
  // The current opening's file, once it has one; and whether its descriptor takes writes
  // (-1 until asked).
  ByteOverlay* current = nullptr;
  int writable = -1;

  ByteOverlay* of(const FileIdentity& file) {
    auto found = files.find({file.device, file.inode});
    return found == files.end() ? nullptr : &found->second;
  }
  const ByteOverlay* of(const FileIdentity& file) const {
    auto found = files.find({file.device, file.inode});
    return found == files.end() ? nullptr : &found->second;
  }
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
