// The native host: Linux.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/break_key.h"
#include "host/file_bytes.h"
#include "host/host_calls.h"
#include "host/host_platform.h"
#include "host/output.h"
#include "host/process.h"
#include "text/glyphs.h"

namespace {

// The whole files taken, with the line each ends the program with where it is cut short under
// its mapping (a read there raises SIGBUS), already in the console's glyphs.
struct GuardedFile {
  const unsigned char* start = nullptr;
  uint64_t size = 0;
  char* line = nullptr;
  size_t length = 0;
};
GuardedFile guarded[4];
bool lossHandled = false;
struct sigaction beforeLoss = {};

void OnFileLost(int number, siginfo_t* info, void* context) {
  const auto* address = static_cast<const unsigned char*>(info->si_addr);
  for (const GuardedFile& file : guarded) {
    if (file.start == nullptr || address < file.start || address >= file.start + file.size) continue;
    WriteFully(kConsoleDescriptor, file.line, file.length);
    CleanUpForSuddenEnd();
    GiveBackConsoleNow();
    _exit(1);
  }
  // Not a whole file's: as before (a target's mapping has its own guard), or as by default.
  if ((beforeLoss.sa_flags & SA_SIGINFO) != 0) return beforeLoss.sa_sigaction(number, info, context);
  if (beforeLoss.sa_handler != SIG_DFL && beforeLoss.sa_handler != SIG_IGN) return beforeLoss.sa_handler(number);
  signal(number, SIG_DFL);
  raise(number);
}

// Keeps the file's range and its line; false where no more can be kept.
bool GuardWholeFile(const WholeFile& file, std::string_view lostLine) {
  for (GuardedFile& slot : guarded) {
    if (slot.start != nullptr) continue;
    slot.line = new char[lostLine.size() * kMaxGlyphBytes + 1];
    slot.length = 0;
    for (char c : lostLine) slot.length += PutGlyph(static_cast<unsigned char>(c), slot.line + slot.length);
    slot.line[slot.length++] = '\n';
    slot.start = file.bytes;
    slot.size = file.size;
    if (!lossHandled) {
      struct sigaction action = {};
      action.sa_sigaction = OnFileLost;
      // Unblocked while handled, as the target mapping's guard has it: a handler before this one
      // may jump out.
      action.sa_flags = SA_SIGINFO | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      sigaction(SIGBUS, &action, &beforeLoss);
      lossHandled = true;
    }
    return true;
  }
  return false;
}

void UnguardWholeFile(const WholeFile& file) {
  for (GuardedFile& slot : guarded) {
    if (slot.start != file.bytes) continue;
    slot.start = nullptr;
    delete[] slot.line;
    slot.line = nullptr;
  }
}

}  // namespace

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

bool InMemoryOnly(int descriptor) {
  // The magic numbers of tmpfs and ramfs (linux/magic.h).
  constexpr unsigned long kTmpfs = 0x01021994;
  constexpr unsigned long kRamfs = 0x858458F6;
  struct statfs system;
  if (fstatfs(descriptor, &system) != 0) return false;
  auto type = static_cast<unsigned long>(system.f_type);
  return type == kTmpfs || type == kRamfs;
}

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

bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file, std::string_view lostLine) {
  file = {};
  file.size = size;
  file.descriptor = descriptor;
  // No mapping has no bytes; an empty file needs none.
  if (size == 0) return true;
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  if (bytes == MAP_FAILED) return false;
  file.bytes = static_cast<const unsigned char*>(bytes);
  if (!GuardWholeFile(file, lostLine)) {
    munmap(bytes, size);
    file = {};
    errno = EMFILE;
    return false;
  }
  // A patch reads the file where it changes it: no pages around a byte read.
  madvise(bytes, size, MADV_RANDOM);
  return true;
}

void ForgetPages(const WholeFile& file, uint64_t offset, uint64_t length) {
  // Whole pages inside the range only: the ones at its edges may still be wanted.
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t start = (offset + page - 1) / page * page;
  uint64_t end = (offset + length) / page * page;
  if (end > start) madvise(const_cast<unsigned char*>(file.bytes) + start, end - start, MADV_DONTNEED);
}

void ReadInOrder(const WholeFile& file, bool inOrder) {
  if (file.bytes != nullptr) {
    madvise(const_cast<unsigned char*>(file.bytes), file.size, inOrder ? MADV_SEQUENTIAL : MADV_RANDOM);
  }
}

void ReleaseWholeFile(WholeFile& file) {
  if (file.bytes != nullptr) {
    UnguardWholeFile(file);
    munmap(const_cast<unsigned char*>(file.bytes), file.size);
  }
  file = {};
}

void* TakeTableMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  // Where huge pages are only for those who ask (the usual setting), ask.
  if (bytes >= (size_t{1} << 21)) madvise(memory, bytes, MADV_HUGEPAGE);
  return memory;
}

void ReleaseTableMemory(void* memory, size_t bytes) {
  if (memory != nullptr) munmap(memory, bytes);
}

ssize_t ReadAt(int descriptor, void* bytes, size_t count, uint64_t offset) {
  return pread(descriptor, bytes, count, static_cast<off_t>(offset));
}

ssize_t WriteAt(int descriptor, const void* bytes, size_t count, uint64_t offset) {
  return pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
}

int CloseFile(int descriptor) { return close(descriptor); }

void NoteScriptRead(int, uint64_t) {}

void NoteWorkDone(uint64_t, uint64_t) {}

ssize_t WriteOut(int descriptor, const void* bytes, size_t length) { return write(descriptor, bytes, length); }
