// Bytes that travel through a shared mapping of a file, with SIGBUS caught around each access.
#include "io/mapped_access.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "io/host_calls.h"

namespace {

// Set only while a mapped access is under way: a SIGBUS anywhere else keeps its default action.
volatile sig_atomic_t accessing = 0;
sigjmp_buf accessFailed;
bool handlerInstalled = false;

void OnBusError(int number) {
  if (accessing == 0) {
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  accessing = 0;
  siglongjmp(accessFailed, 1);
}

// SA_NODEFER leaves SIGBUS unblocked when the handler jumps out of it, so the jump needs no
// signal mask saved and restored: an access costs no system call.
void InstallHandler() {
  if (handlerInstalled) return;
  struct sigaction action = {};
  action.sa_handler = OnBusError;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  sigaction(SIGBUS, &action, nullptr);
  handlerInstalled = true;
}

// Makes `access` with SIGBUS caught; false if it raised one. The jump lands in this frame,
// which lives until the access is over.
template <typename Access>
bool Guarded(Access access) {
  InstallHandler();
  if (sigsetjmp(accessFailed, 0) != 0) return false;
  accessing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  access();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  accessing = 0;
  return true;
}

}  // namespace

bool MappedLoad(const char* at, uint8_t& byte) {
  return Guarded([at, &byte] { byte = *reinterpret_cast<const volatile uint8_t*>(at); });
}

bool MappedStore(char* at, uint8_t byte) {
  return Guarded([at, byte] { *reinterpret_cast<volatile uint8_t*>(at) = byte; });
}

bool MappedCopy(char* to, const char* from, size_t length) {
  return Guarded([to, from, length] { std::memcpy(to, from, length); });
}

char* MapFile(int descriptor, uint64_t length, bool writable, bool scattered) {
  void* at = mmap(nullptr, length, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, descriptor, 0);
  if (at == MAP_FAILED) return nullptr;
  // A script's patches land here and there: no read-around of 128 KiB at each fault (on a
  // sparse file that is a page cache full of zeroes), only the pages a pread would have read.
  if (scattered) madvise(at, length, MADV_RANDOM);
  return static_cast<char*>(at);
}

void UnmapFile(char* at, uint64_t length) { munmap(at, length); }

int FlushMapping(char* at, uint64_t length) { return msync(at, length, MS_SYNC); }

bool ShorterThanMapped(int descriptor, uint64_t length) {
  struct stat status;
  return RetryInterrupted([&] { return fstat(descriptor, &status); }) == 0 &&
         static_cast<uint64_t>(status.st_size) < length;
}

uint64_t FileSizeLimit() {
  rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : UINT64_MAX;
}
