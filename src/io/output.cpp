// Output to the standard descriptors, shared by the console and the failure report.
#include "io/output.h"

#include <unistd.h>

#include <cerrno>

namespace {

OutputHook outputHook = nullptr;

}  // namespace

bool WriteAll(int descriptor, const char* bytes, size_t length) {
  if (outputHook != nullptr) {
    outputHook(descriptor, bytes, length);
    return true;
  }
  while (length > 0) {
    ssize_t written = write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

void SetOutputHook(OutputHook hook) { outputHook = hook; }
