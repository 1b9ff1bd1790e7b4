// The script reader: hands the patch script over line by line through a 128-byte buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/file_mapping.h"
#include "io/failure.h"
#include "io/file_access.h"
#include "io/opened_file.h"
#include "text/script_format.h"
#include "text/text.h"

struct TargetFile;

inline constexpr int kScriptBufferSize = 128;

struct ScriptReader {
  // Opens the named script read-only; nothing is read yet.
  FailureCode open(const Text& name);
  // True when no byte is left or the next one is Ctrl-Z. Consumes nothing.
  FailureCode atEnd(bool& end);
  // The next line, without its line end, cut to 255 bytes; the rest of the line is skipped.
  FailureCode readLine(Text& line);
  FailureCode close();

  bool isOpen() const { return descriptor >= 0; }

  // Which file the script is, however it was named.
  const FileIdentity& file() const { return identity; }
  // The script's bytes not yet read as lines, as far as its size at the open tells: UINT64_MAX
  // where it has none (a pipe).
  uint64_t bytesLeft() const {
    uint64_t read = offset - static_cast<uint64_t>(fill - position);
    return !sized ? UINT64_MAX : sizeAtOpen > read ? sizeAtOpen - read : 0;
  }
  // Whether the last line read was longer than 255 bytes, and whether the end of the script
  // that atEnd found was a Ctrl-Z.
  bool lastLineCut() const { return lineCut; }
  bool endedAtCtrlZ() const { return ctrlZSeen; }

  // The run's target, whose writes the script must see when it patches itself. The patcher's
  // writes are in the file already; the dry run's are kept beside the target.
  void seeWritesOf(const TargetFile& target) { runTarget = &target; }

  // The bytes already in the buffer that the next line starts with (perhaps none, perhaps
  // only part of it). Looking at them reads nothing; readLine still reads the line as ever.
  std::string_view buffered() const { return {buffer + position, static_cast<size_t>(fill - position)}; }

 private:
  friend struct FileAccess;

  // Up to 128 bytes of the file at the reader's offset into the buffer.
  FailureCode readFromFile(int& got);
  // The next byte without consuming it, or -1 at the end of the data.
  FailureCode peek(int& byte) {
    if (position < fill) {
      byte = static_cast<unsigned char>(buffer[position]);
      return kNoFailure;
    }
    return refill(byte);
  }
  FailureCode refill(int& byte);
  int scanToLineEnd(int from, int to) const;
  FailureCode skipRestOfLine(int byte);

  // -1 while closed.
  int descriptor = -1;
  char buffer[kScriptBufferSize];
  int position = 0;
  int fill = 0;
  // Where the script can seek, each refill is a pread at the reader's own offset, which costs
  // the kernel less than a read; a pipe is read as a stream.
  bool canSeek = false;
  uint64_t offset = 0;
  bool sized = false;
  uint64_t sizeAtOpen = 0;
  FileIdentity identity;
  const TargetFile* runTarget = nullptr;
  // A regular script mapped shared: whole 128-byte fills within it are copied from the
  // mapping, everything else (the last part, a file that grew, a SIGBUS) is read.
  FileMapping mapping;
  bool lineCut = false;
  bool ctrlZSeen = false;
};
