// Host calls that an interruption may stop before they did anything, repeated until they
// either succeed or fail for a reason of their own.
#pragma once

#include <cerrno>

// `call` returns a negative value with errno set on failure (open, fstat, fsync, pread, ...).
// close is never repeated: Linux releases the descriptor even when close reports EINTR.
template <typename Call>
auto RetryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result;
}
