// The browser's host: WebAssembly over a WASI layer that keeps the page's files in memory. It
// has no signals, no terminal, no owners or permission bits, and its calls are never
// interrupted; it maps no file, but holds a file whole in the module's memory where natively a
// mapping would stand (host_web_held.cpp). Its break key is none (host_web_break.cpp), and it
// gathers a run's output for the page (host_web_output.cpp).
#include "host/host_web.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/file_bytes.h"
#include "host/host_platform.h"

void EnterStartingDirectory() {
  // The page puts the picked tree inside an empty root and the run in the script's folder.
  const char* directory = getenv("PWD");
  if (directory != nullptr) chdir(directory);
}

void IgnoreWriteSignals() {}

uint64_t FileSizeLimit() { return UINT64_MAX; }

bool InMemoryOnly(int) { return false; }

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
    int descriptor = open(pattern.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (descriptor >= 0 || errno != EEXIST) return descriptor;
  }
  errno = EEXIST;
  return -1;
}

void KeepModeAndOwner(const std::string&, int) {}

bool ReadAll(int descriptor, uint8_t* bytes, uint64_t size) {
  uint64_t got = 0;
  while (got < size) {
    ssize_t read = pread(descriptor, bytes + got, size - got, static_cast<off_t>(got));
    if (read <= 0) break;
    got += static_cast<uint64_t>(read);
  }
  if (got == size) return true;
  if (errno == 0) errno = EIO;
  return false;
}

// No file changes under a run in the page: the line is never needed. The file is read: the
// page holds it in memory anyway.
bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file, std::string_view) {
  file = {};
  file.size = size;
  if (size == 0) return true;
  auto* bytes = static_cast<uint8_t*>(malloc(size));
  if (bytes == nullptr || !ReadAll(descriptor, bytes, size)) {
    free(bytes);
    return false;
  }
  file.bytes = bytes;
  return true;
}

// The page holds the file in memory anyway: no page is given back.
void ForgetPages(const WholeFile&, uint64_t, uint64_t) {}

void ReadInOrder(const WholeFile&, bool) {}

void ReleaseWholeFile(WholeFile& file) {
  free(const_cast<unsigned char*>(file.bytes));
  file = {};
}

void* TakeTableMemory(size_t bytes) { return calloc(bytes, 1); }

void ReleaseTableMemory(void* memory, size_t) { free(memory); }
