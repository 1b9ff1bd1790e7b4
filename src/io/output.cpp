// Output to the standard descriptors, shared by the console, the failure report and what the
// programs print.
#include "io/output.h"

#include <unistd.h>

#include <cerrno>

namespace {

OutputHook outputHook = nullptr;

}  // namespace

int WriteAll(int descriptor, const char* bytes, size_t length) {
  if (outputHook != nullptr) {
    outputHook(descriptor, bytes, length);
    return 0;
  }
  while (length > 0) {
    ssize_t written = write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // A write that takes nothing and reports nothing would be repeated for ever.
    if (written == 0) return EIO;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

void SetOutputHook(OutputHook hook) { outputHook = hook; }
