// The native host: Linux.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/host_calls.h"
#include "io/host_platform.h"

void EnterStartingDirectory() {}

void IgnoreWriteSignals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

uint64_t FileSizeLimit() {
  rlimit limit;
  return getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : UINT64_MAX;
}

bool IsTerminal(int descriptor) { return isatty(descriptor) != 0; }

int TerminalColumns(int descriptor) {
  winsize size = {};
  if (isatty(descriptor) && ioctl(descriptor, TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

// The directory is read with getdents64 itself, since readdir gives up on an interruption as
// if the listing had ended.
bool ListDirectory(const char* directory, EntryVisitor visit, void* context) {
  int listing = RetryInterrupted([&] { return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (listing < 0) return false;
  alignas(dirent64) char entries[8192];
  bool more = true;
  ssize_t length;
  while (more && (length = RetryInterrupted([&] { return getdents64(listing, entries, sizeof entries); })) > 0) {
    for (ssize_t at = 0; at < length && more;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      more = visit(entry->d_name, context);
    }
  }
  close(listing);
  return true;
}

int CreateTemporary(std::string& pattern) { return mkostemp(pattern.data(), O_CLOEXEC); }

void KeepModeAndOwner(const std::string& path, int descriptor) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    // Where the user may not give the file to that owner, it stays the user's own.
    if (fchown(descriptor, status.st_uid, status.st_gid) != 0) {
      int ignored = fchown(descriptor, status.st_uid, static_cast<gid_t>(-1));
      (void)ignored;
    }
    fchmod(descriptor, status.st_mode & 07777);
    return;
  }
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
}

bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file) {
  file = {};
  file.size = size;
  // No mapping has no bytes; an empty file needs none.
  if (size == 0) return true;
  void* original = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  if (original == MAP_FAILED) return false;
  void* copy = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, 0);
  if (copy == MAP_FAILED) {
    munmap(original, size);
    return false;
  }
  // Read once from start to end: read-ahead helps.
  madvise(original, size, MADV_SEQUENTIAL);
  file.original = static_cast<const unsigned char*>(original);
  file.copy = static_cast<unsigned char*>(copy);
  return true;
}

void ReleaseWholeFile(WholeFile& file) {
  if (file.original != nullptr) munmap(const_cast<unsigned char*>(file.original), file.size);
  if (file.copy != nullptr) munmap(file.copy, file.size);
  file = {};
}
