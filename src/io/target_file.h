// The target file: a file opened for reading and writing, one byte at a time, unbuffered.
#pragma once

#include <cstdint>

#include "host/file_bytes.h"
#include "host/file_mapping.h"
#include "io/failure.h"
#include "io/file_access.h"
#include "io/opened_file.h"
#include "text/text.h"

// Whether a hint to the cache (TargetFile::prefetch) does anything: WebAssembly has no prefetch,
// so there the hint would cost only the work of finding its offset.
#if defined(__wasm__)
inline constexpr bool kCanPrefetch = false;
#else
inline constexpr bool kCanPrefetch = true;
#endif

// What kind of file a target is, which decides how its bytes travel.
enum class TargetKind {
  // A regular file: through its mapping once it is used much, else by pread and pwrite; a named
  // one is flushed to stable storage when closed.
  regular,
  // A block device: by pread and pwrite, and what is written stays to be read back.
  blockDevice,
  // Anything else: a character device, or a named FIFO or terminal, whose first byte access
  // fails as the host's pread fails on it. What is written need not stick.
  other,
  // Standard input that cannot seek (a pipe): read and written as a stream.
  stream,
  // Standard input on a terminal: no byte is ever read from it or written to it.
  terminal,
};

// The run keeps one TargetFile from start to end and opens it again for every FILENAME, so
// what it remembers across openings (the dry run's would-be writes) is fresh for every run.
struct TargetFile {
  TargetFile() = default;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;
  ~TargetFile() { FileAccess::forget(*this); }

  // Opens an existing file for reading and writing; never creates one. An empty name selects
  // standard input, which closing leaves open.
  FailureCode open(const Text& name);
  // The file's real length, which may be more than 32 bits can count.
  FailureCode size(int64_t& bytes);
  // Sets the position to `offset` read as an unsigned 32-bit number; nothing is tested.
  FailureCode seek(int32_t offset);
  // A hint that the byte at `offset` is wanted soon: where it travels through the mapping, its
  // cache line starts on its way. Reads nothing and changes nothing; anything else ignores it.
  [[gnu::always_inline]] void prefetch(uint32_t offset) const {
    mapping.prefetch(offset);
    if (dry != nullptr) FileAccess::prefetch(*this, offset);
  }
  // At most about how many script bytes may still reach this opening (the rest of the script;
  // UINT64_MAX where unknown): whether the file pays for a mapping depends on how densely the
  // lines land in it.
  void expectScriptBytes(uint64_t bytes) { scriptBytesLeft = bytes; }
  // One byte at the position, which then moves past it.
  FailureCode readByte(uint8_t& byte);
  FailureCode writeByte(uint8_t byte);
  // The target counts as closed afterwards even when the close reports a failure.
  FailureCode close();

  bool isOpen() const { return descriptor >= 0; }
  // Which file is open, however the script named it.
  const FileIdentity& file() const { return identity; }
  // Whether what is written stays to be read back: a regular file or a block device, not a
  // character device or a pipe.
  bool keepsWrites() const { return kind == TargetKind::regular || kind == TargetKind::blockDevice; }

 private:
  // How a byte travels differs between the patcher and its dry run; that code alone reaches
  // the raw operations below.
  friend struct FileAccess;

  // The file's own byte at the position, and the position moved past it.
  FailureCode readFromFile(uint8_t& byte);
  // One byte written to the file at the position, and the position moved past it.
  FailureCode writeToFile(uint8_t byte);
  // Closes the file, first flushing to stable storage a regular one that this opening wrote
  // to, when `flush` is set.
  FailureCode release(bool flush);
  FailureCode flush();
  // Counts a byte access, and has the file mapped once enough have been made.
  void countAccess();
  // Maps the file's first 4 GiB at most (offsets are 32 bits), for writing where `writable`.
  void map(bool writable);

  // -1 while closed.
  int descriptor = -1;
  TargetKind kind = TargetKind::other;
  // Standard input, which closing leaves open and which is never flushed.
  bool isStandardInput = false;
  // Standard input that can seek but appends every write: no byte can be written in place.
  bool appendOnly = false;
  uint64_t position = 0;
  // Whether this opening has written a byte: only then is there anything to flush.
  bool written = false;
  // A regular file's bytes travel through it until an access raises SIGBUS; from then on,
  // and past the mapped length, by pread and pwrite.
  FileMapping mapping;
  // The byte accesses until the file is mapped, and the script bytes still to come.
  HoldingCount accesses;
  uint64_t scriptBytesLeft = UINT64_MAX;
  uint64_t sizeAtOpen = 0;
  // The soft file size limit, which the kernel checks for pwrite but not for a mapped store;
  // read when the file is mapped.
  uint64_t sizeLimit = UINT64_MAX;
  // Which file is open, however the script named it.
  FileIdentity identity;
  // The dry run's state for the whole run, made at its first opening; null in the patcher.
  DryState* dry = nullptr;
};

// True if the named file can be opened for reading and writing; the file is closed again.
// The probe's open is the one file operation whose failure does not stop the program.
bool FileCanOpen(const Text& name);
