// The target file: a file opened for reading and writing, one byte at a time, unbuffered.
#pragma once

#include <cstdint>

#include "io/failure.h"
#include "text/text.h"

struct TargetFile {
  int descriptor = -1;
  bool isOpen = false;
  // An empty name selects standard input, which closing leaves open.
  bool isStandardInput = false;
  // Regular files are flushed to stable storage when closed.
  bool isRegular = false;
  // Where pread and pwrite work; elsewhere the stream's own read and write are used.
  bool canSeek = false;
  uint64_t position = 0;
  // Whether this opening has written a byte: only then is there anything to flush.
  bool written = false;
  // Which file is open, so that a program that does not write (the dry run) can keep what
  // it would have written per file, however the script names it.
  uint64_t device = 0;
  uint64_t inode = 0;

  // Opens an existing file for reading and writing; never creates one.
  FailureCode open(const Text& name);
  // The file's real length, which may be more than 32 bits can count.
  FailureCode size(int64_t& bytes);
  // Sets the position to `offset` read as an unsigned 32-bit number; nothing is tested.
  FailureCode seek(int32_t offset);
  // Reading, writing and closing come in two kinds, chosen when a program is linked: the
  // real target (target_real.cpp) and the dry target (target_dry.cpp), which never writes.
  FailureCode readByte(uint8_t& byte);
  FailureCode writeByte(uint8_t byte);
  FailureCode close();

  // The file's own byte at the position, and the position moved past it.
  FailureCode readFromFile(uint8_t& byte);
  // One byte written to the file at the position, and the position moved past it.
  FailureCode writeToFile(uint8_t byte);
  // Closes the file, first flushing a regular one that this opening wrote to stable storage
  // when `flush` is set.
  FailureCode release(bool flush);
};
