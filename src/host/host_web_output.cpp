// The browser's output: what a run writes to standard output and standard error is gathered in
// the module's memory and handed to the page 64 KiB at a time and at the end of the process,
// since the page shows it only then and a call costs more than a line.
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "host/host_platform.h"

namespace {

constexpr size_t kHandOverSize = size_t{1} << 16;

// What the run wrote to standard output and standard error and the page has not yet been given.
struct Gathered {
  std::vector<char> of[3];
  bool handedAtEnd = false;
};
Gathered gathered;

void HandOverPiece(int descriptor, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t written = write(descriptor, bytes + done, length - done);
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
}

void HandOver(int descriptor) {
  std::vector<char>& bytes = gathered.of[descriptor];
  HandOverPiece(descriptor, bytes.data(), bytes.size());
  bytes.clear();
}

void HandOverAll() {
  HandOver(1);
  HandOver(2);
}

}  // namespace

ssize_t WriteOut(int descriptor, const void* bytes, size_t length) {
  if (descriptor != 1 && descriptor != 2) return write(descriptor, bytes, length);
  if (!gathered.handedAtEnd) {
    atexit(HandOverAll);
    gathered.handedAtEnd = true;
  }
  std::vector<char>& out = gathered.of[descriptor];
  if (out.size() + length < kHandOverSize) {
    out.insert(out.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + length);
    return static_cast<ssize_t>(length);
  }
  // What was gathered goes first, then the piece itself, not copied.
  HandOver(descriptor);
  HandOverPiece(descriptor, static_cast<const char*>(bytes), length);
  return static_cast<ssize_t>(length);
}
