// A shared mapping of a file, with SIGBUS caught around each access.
#include "host/file_mapping.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "host/host_calls.h"

namespace {

// Set only while a mapped access is under way: a SIGBUS anywhere else is handed to the action
// there was before (the terminal's giving back, or the default).
volatile sig_atomic_t accessing = 0;
sigjmp_buf accessFailed;
bool handlerInstalled = false;
struct sigaction before = {};

void OnBusError(int number) {
  if (accessing == 0) {
    bool plain = (before.sa_flags & SA_SIGINFO) == 0;
    if (plain && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) return before.sa_handler(number);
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
  sigaction(SIGBUS, &action, &before);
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

bool FileMapping::loadByte(const char* from, uint8_t& byte) {
  return Guarded([from, &byte] { byte = *reinterpret_cast<const volatile uint8_t*>(from); });
}

bool FileMapping::storeByte(char* to, uint8_t byte) {
  return Guarded([to, byte] { *reinterpret_cast<volatile uint8_t*>(to) = byte; });
}

bool FileMapping::copyBytes(char* to, const char* from, size_t count) {
  return Guarded([to, from, count] { std::memcpy(to, from, count); });
}

void FileMapping::mapFile(int descriptor, uint64_t bytes, bool writable, bool scattered) {
  unmapFile();
  if (bytes == 0) return;
  void* mapped = mmap(nullptr, bytes, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, descriptor, 0);
  // A file the kernel will not map, or no room for it, simply keeps pread and pwrite.
  if (mapped == MAP_FAILED) return;
  // A script's patches land here and there: no read-around of 128 KiB at each fault (on a
  // sparse file that is a page cache full of zeroes), only the pages a pread would have read.
  if (scattered) madvise(mapped, bytes, MADV_RANDOM);
  at = static_cast<char*>(mapped);
  length = bytes;
}

void FileMapping::unmapFile() {
  if (at != nullptr) munmap(at, length);
  at = nullptr;
  length = 0;
  failed = false;
}

int FileMapping::flushPages() {
  return RetryInterrupted([&] { return msync(at, length, MS_SYNC); });
}

bool FileMapping::shorterThan(int descriptor, uint64_t bytes) {
  struct stat status;
  return RetryInterrupted([&] { return fstat(descriptor, &status); }) == 0 &&
         static_cast<uint64_t>(status.st_size) < bytes;
}
