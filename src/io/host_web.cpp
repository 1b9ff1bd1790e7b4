// The browser's host: WebAssembly over a WASI layer that keeps the page's files in memory.
// It has no signals, no terminal and no interrupt key, no owners or permission bits, and its
// calls are never interrupted; it maps no file. A run ends by itself or with a failure stop.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/break_key.h"
#include "io/failure.h"
#include "io/host_platform.h"
#include "io/process.h"

void InstallBreakKey() {}

void RestoreBreakKey() {}

bool BreakNoted() { return false; }

void checkBreak() {}

// Never reached, since no break is ever noted; the console names it all the same.
void breakStop() { EndProcess(kExitBreak); }

void EnterStartingDirectory() {
  // The page puts the picked tree inside an empty root and the run in the script's folder.
  const char* directory = getenv("PWD");
  if (directory != nullptr) chdir(directory);
}

void IgnoreWriteSignals() {}

uint64_t FileSizeLimit() { return UINT64_MAX; }

bool IsTerminal(int) { return false; }

int TerminalColumns(int) { return 0; }

bool ListDirectory(const char* directory, EntryVisitor visit, void* context) {
  DIR* listing = opendir(directory);
  if (listing == nullptr) return false;
  for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
    if (!visit(entry->d_name, context)) break;
  }
  closedir(listing);
  return true;
}

int CreateTemporary(std::string& pattern) {
  // No random names are needed where the page's files are the only ones: the first free one.
  size_t digits = pattern.size() - 6;
  for (unsigned serial = 0; serial < 1000000; ++serial) {
    unsigned rest = serial;
    for (size_t i = pattern.size(); i-- > digits; rest /= 10) pattern[i] = static_cast<char>('0' + rest % 10);
    int descriptor = open(pattern.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

void KeepModeAndOwner(const std::string&, int) {}

bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file) {
  file = {};
  file.size = size;
  if (size == 0) return true;
  auto* bytes = static_cast<unsigned char*>(malloc(size));
  uint64_t got = 0;
  while (bytes != nullptr && got < size) {
    ssize_t n = pread(descriptor, bytes + got, size - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  if (bytes == nullptr || got < size) {
    free(bytes);
    if (errno == 0) errno = EIO;
    return false;
  }
  file.bytes = bytes;
  return true;
}

// The page holds the file in memory anyway.
void ForgetPages(const WholeFile&, uint64_t, uint64_t) {}

void ReadInOrder(const WholeFile&, bool) {}

void ReleaseWholeFile(WholeFile& file) {
  free(const_cast<unsigned char*>(file.bytes));
  file = {};
}

void* TakeTableMemory(size_t bytes) { return calloc(bytes, 1); }

void ReleaseTableMemory(void* memory, size_t) { free(memory); }
