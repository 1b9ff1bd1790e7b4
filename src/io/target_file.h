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

  // Opens an existing file for reading and writing; never creates one.
  FailureCode open(const Text& name);
  // The file's real length, which may be more than 32 bits can count.
  FailureCode size(int64_t& bytes);
  // Sets the position to `offset` read as an unsigned 32-bit number; nothing is tested.
  FailureCode seek(int32_t offset);
  FailureCode readByte(uint8_t& byte);
  FailureCode writeByte(uint8_t byte);
  FailureCode close();
};
