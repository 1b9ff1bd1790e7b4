// The host's threads, natively: POSIX threads, which report a thread they cannot start instead of
// ending the program.
#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "host/host_platform.h"

static_assert(sizeof(pthread_t) <= sizeof(HostThread::handle));

bool StartThread(HostThread& thread, void* (*work)(void*), void* context) {
  pthread_t started;
  if (pthread_create(&started, nullptr, work, context) != 0) return false;
  std::memcpy(&thread.handle, &started, sizeof started);
  return true;
}

void JoinThread(const HostThread& thread) {
  pthread_t started;
  std::memcpy(&started, &thread.handle, sizeof started);
  pthread_join(started, nullptr);
}

unsigned ProcessorCount() {
  long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<unsigned>(count) : 0;
}
