// Output to the standard descriptors, shared by the console, the failure report and what the
// programs print.
#include "host/output.h"

#include <cerrno>

#include "host/host_calls.h"
#include "host/host_platform.h"

namespace {

OutputHook outputHook = nullptr;

// Waits until the non-blocking `descriptor` takes more bytes: 0, or the host's error number.
int WaitForRoom(int descriptor) {
  return RetryInterrupted([&] { return AwaitRoom(descriptor); }) < 0 ? errno : 0;
}

}  // namespace

int WriteFully(int descriptor, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = RetryInterrupted([&] { return WriteOut(descriptor, bytes, length); });
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int error = WaitForRoom(descriptor)) return error;
      continue;
    }
    if (written < 0) return errno;
    // A write that takes nothing and reports nothing would be repeated for ever.
    if (written == 0) return EIO;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return 0;
}

int WriteAll(int descriptor, const char* bytes, size_t length) {
  if (outputHook == nullptr) return WriteFully(descriptor, bytes, length);
  outputHook(descriptor, bytes, length);
  return 0;
}

void SetOutputHook(OutputHook hook) { outputHook = hook; }
