// The browser's host: WebAssembly over a WASI layer that keeps the page's files in memory.
// It has no signals, no terminal and no interrupt key, no owners or permission bits, and its
// calls are never interrupted; it maps no file, but keeps the bytes of a file it uses much in the
// module's memory (below). A run ends by itself or with a failure stop.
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

#include "io/break_key.h"
#include "io/failure.h"
#include "io/host_platform.h"
#include "io/process.h"

void InstallBreakKey() {}

void RestoreBreakKey() {}

void GiveBackConsoleNow() {}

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

// No file changes under a run in the page: the line is never needed.
bool TakeWholeFile(int descriptor, uint64_t size, WholeFile& file, std::string_view) {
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

// --- The files' bytes in the module's memory ----------------------------------------------
//
// A page file's bytes reach the module through the WASI layer one call at a time, and a call
// costs far more than a byte. Once an opening has made as many accesses as natively map a target,
// the whole file is read into the module's memory in one call, and from then on every
// descriptor of that file (by device and inode) reads and writes there, as every descriptor of a
// file shares the kernel's page cache natively. The offsets written are logged; the page takes
// the written bytes back at the close of the descriptor that wrote them, or at the end of the
// process (a failure stop included), so that bytes written before a stop stay written.

namespace {

// The page's own imports (web/src/worker.js). Only a WebAssembly build names a module to import
// from; a look at this file by the native tools sees plain declarations.
#if defined(__wasm__)
#define PAGE_IMPORT(name) __attribute__((import_module("zembrix_page"), import_name(name)))
#else
#define PAGE_IMPORT(name)
#endif

// The page's side: copies the bytes at `offsets` (`count` of them, each an offset into the
// file) from the module's copy of the file at `bytes` (`size` bytes, the whole file) into the
// page's copy of the file open on `descriptor`. 0, or an errno value.
extern "C" PAGE_IMPORT("write_bytes") int32_t
    PageWriteBytes(int32_t descriptor, const uint8_t* bytes, uint32_t size, const uint32_t* offsets, uint32_t count);
// How far the run has read its script, of how many bytes (0 where the page knows better).
extern "C" PAGE_IMPORT("progress") void PageProgress(double done, double total);

constexpr int kAccessesBeforeHolding = ZEMBRIX_MAP_AFTER;

struct HeldFile {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint8_t* bytes = nullptr;
  uint64_t size = 0;
  // Offsets written since the page last took them, and the descriptor that wrote them.
  std::vector<uint32_t> written;
  int writer = -1;
  int users = 0;
};

struct Opening {
  bool known = false;    // fstat asked
  bool mayHold = false;  // a regular file, not given up on (no room, or grown past its end)
  uint64_t device = 0;
  uint64_t inode = 0;
  int accesses = 0;
  HeldFile* held = nullptr;
};

std::vector<HeldFile*> heldFiles;
std::vector<Opening> openings;
bool endHandlerSet = false;

// Hands the written bytes to the page; false, with errno set, where it refused them.
bool GiveBack(HeldFile& file) {
  if (file.written.empty()) return true;
  int32_t refused = PageWriteBytes(file.writer, file.bytes, static_cast<uint32_t>(file.size), file.written.data(),
                                   static_cast<uint32_t>(file.written.size()));
  file.written.clear();
  if (refused == 0) return true;
  errno = refused;
  return false;
}

void GiveAllBack() {
  for (HeldFile* file : heldFiles) GiveBack(*file);
}

// Lets the module's copy of the file go.
void ReleaseHeld(HeldFile* file) {
  heldFiles.erase(std::find(heldFiles.begin(), heldFiles.end(), file));
  free(file->bytes);
  delete file;
}

HeldFile* HoldFile(int descriptor, Opening& opening, uint64_t size) {
  // The page takes files of up to 1 GiB; the offsets logged are 32 bits.
  if (size > UINT32_MAX) return nullptr;
  auto* bytes = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
  if (bytes == nullptr) return nullptr;
  uint64_t got = 0;
  while (got < size) {
    ssize_t n = pread(descriptor, bytes + got, size - got, static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  if (got < size) {
    free(bytes);
    return nullptr;
  }
  if (!endHandlerSet) {
    atexit(GiveAllBack);
    endHandlerSet = true;
  }
  auto* file = new HeldFile;
  file->device = opening.device;
  file->inode = opening.inode;
  file->bytes = bytes;
  file->size = size;
  heldFiles.push_back(file);
  return file;
}

// The opening of `descriptor`, with its file's bytes in memory where they are, or are now due.
Opening& OpeningOf(int descriptor) {
  if (static_cast<size_t>(descriptor) >= openings.size()) openings.resize(static_cast<size_t>(descriptor) + 1);
  Opening& opening = openings[static_cast<size_t>(descriptor)];
  struct stat status;
  if (!opening.known) {
    opening.known = true;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return opening;
    opening.mayHold = true;
    opening.device = static_cast<uint64_t>(status.st_dev);
    opening.inode = static_cast<uint64_t>(status.st_ino);
  }
  if (!opening.mayHold || opening.held != nullptr) return opening;
  // Another descriptor of the same file may have brought its bytes in since.
  for (HeldFile* file : heldFiles) {
    if (file->device == opening.device && file->inode == opening.inode) {
      opening.held = file;
      ++file->users;
      return opening;
    }
  }
  if (++opening.accesses < kAccessesBeforeHolding) return opening;
  if (fstat(descriptor, &status) != 0) return opening;
  opening.held = HoldFile(descriptor, opening, static_cast<uint64_t>(status.st_size));
  // Where there is no room, the bytes keep travelling one call at a time.
  if (opening.held == nullptr) {
    opening.mayHold = false;
  } else {
    ++opening.held->users;
  }
  return opening;
}

}  // namespace

ssize_t ReadAt(int descriptor, void* bytes, size_t count, uint64_t offset) {
  HeldFile* file = descriptor >= 0 ? OpeningOf(descriptor).held : nullptr;
  if (file == nullptr) return pread(descriptor, bytes, count, static_cast<off_t>(offset));
  if (offset >= file->size) return 0;
  size_t n = count < file->size - offset ? count : static_cast<size_t>(file->size - offset);
  memcpy(bytes, file->bytes + offset, n);
  return static_cast<ssize_t>(n);
}

ssize_t WriteAt(int descriptor, const void* bytes, size_t count, uint64_t offset) {
  HeldFile* file = descriptor >= 0 ? OpeningOf(descriptor).held : nullptr;
  // Past the end the file grows, which the page does: its bytes are given back first, and the
  // file then travels by calls again.
  if (file != nullptr && (offset > file->size || count > file->size - offset)) {
    if (!GiveBack(*file)) return -1;
    for (Opening& opening : openings) {
      if (opening.held == file) {
        opening.held = nullptr;
        opening.mayHold = false;
      }
    }
    ReleaseHeld(file);
    file = nullptr;
  }
  if (file == nullptr) return pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
  // The page takes the bytes by the descriptor that wrote them last.
  if (file->writer != descriptor && !GiveBack(*file)) return -1;
  file->writer = descriptor;
  memcpy(file->bytes + offset, bytes, count);
  for (size_t i = 0; i < count; ++i) file->written.push_back(static_cast<uint32_t>(offset + i));
  return static_cast<ssize_t>(count);
}

int CloseFile(int descriptor) {
  if (descriptor >= 0 && static_cast<size_t>(descriptor) < openings.size()) {
    Opening& opening = openings[static_cast<size_t>(descriptor)];
    HeldFile* file = opening.held;
    opening = {};
    if (file != nullptr) {
      bool given = file->writer != descriptor || GiveBack(*file);
      int saved = errno;
      if (file->writer == descriptor) file->writer = -1;
      if (--file->users == 0) ReleaseHeld(file);
      if (!given) {
        close(descriptor);
        errno = saved;
        return -1;
      }
    }
  }
  return close(descriptor);
}

void NoteScriptRead(int descriptor, uint64_t offset) {
  HeldFile* file = descriptor >= 0 && static_cast<size_t>(descriptor) < openings.size()
                       ? openings[static_cast<size_t>(descriptor)].held
                       : nullptr;
  PageProgress(static_cast<double>(offset), file != nullptr ? static_cast<double>(file->size) : 0.0);
}

namespace {

// What the run wrote to standard output and standard error and the page has not yet been given.
std::vector<char> gathered[3];
bool flushSet = false;

constexpr size_t kHandOverSize = size_t{1} << 16;

void HandOverPiece(int descriptor, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(descriptor, bytes + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void HandOver(int descriptor) {
  std::vector<char>& bytes = gathered[descriptor];
  HandOverPiece(descriptor, bytes.data(), bytes.size());
  bytes.clear();
}

void HandOverAll() {
  HandOver(1);
  HandOver(2);
}

}  // namespace

ssize_t WriteOut(int descriptor, const void* bytes, size_t length) {
  if (descriptor != 1 && descriptor != 2) return write(descriptor, bytes, length);
  if (!flushSet) {
    atexit(HandOverAll);
    flushSet = true;
  }
  std::vector<char>& out = gathered[descriptor];
  if (out.size() + length < kHandOverSize) {
    out.insert(out.end(), static_cast<const char*>(bytes), static_cast<const char*>(bytes) + length);
    return static_cast<ssize_t>(length);
  }
  // What was gathered goes first, then the piece itself, not copied.
  HandOver(descriptor);
  HandOverPiece(descriptor, static_cast<const char*>(bytes), length);
  return static_cast<ssize_t>(length);
}
