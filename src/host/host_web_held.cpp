// The browser's files held in the module's memory. A page file's bytes reach the module through
// the WASI layer one call at a time, and a call costs far more than a byte. Once an opening is due
// to hold its file (file_bytes.h), as natively a target is mapped, the whole file is read into the
// module's memory in one call, and from then on every descriptor of that file (by device and
// inode) reads and writes there, as every descriptor of a file shares the kernel's page cache
// natively. The offsets written are logged; the page takes the written bytes back at the close of
// the descriptor that wrote them, or at the end of the process (a failure stop included), so that
// bytes written before a stop stay written.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/file_bytes.h"
#include "host/host_platform.h"
#include "host/host_web.h"

namespace {

// The page's own imports (web/src/worker/page_files.js). Only a WebAssembly build names a module
// to import from; a look at this file by the native tools sees plain declarations.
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

// Memory asked of malloc, which says where there is none (operator new would end the program,
// where the file can still travel a byte at a time).
struct Free {
  void operator()(uint8_t* bytes) const { free(bytes); }
};

// One file held: its bytes, and the offsets written since the page last took them, with the
// descriptor that wrote them. It lives while an opening of it does.
struct HeldFile {
  FileIdentity identity;
  std::unique_ptr<uint8_t[], Free> bytes;
  uint64_t size = 0;
  std::vector<uint32_t> written;
  int writer = -1;
};

// One descriptor's opening: what fstat told, its accesses until its file is held, and the file
// once held.
struct Opening {
  bool known = false;
  // A regular file, not given up on (no room, or grown past its end).
  bool mayHold = false;
  FileIdentity identity;
  HoldingCount accesses;
  std::shared_ptr<HeldFile> held;
};

// The files held, for the openings that come later and for the end of the process; and every
// descriptor's opening.
struct Held {
  std::vector<std::weak_ptr<HeldFile>> files;
  std::vector<Opening> openings;
  bool givenBackAtEnd = false;
};
Held held;

// Hands the written bytes to the page; false, with errno set, where it refused them.
bool GiveWritesToPage(HeldFile& file) {
  if (file.written.empty()) return true;
  int32_t refused = PageWriteBytes(file.writer, file.bytes.get(), static_cast<uint32_t>(file.size), file.written.data(),
                                   static_cast<uint32_t>(file.written.size()));
  file.written.clear();
  if (refused == 0) return true;
  errno = refused;
  return false;
}

void GiveAllWritesToPage() {
  for (const std::weak_ptr<HeldFile>& kept : held.files) {
    if (std::shared_ptr<HeldFile> file = kept.lock()) GiveWritesToPage(*file);
  }
}

// The file of `identity` that another descriptor holds, if any.
std::shared_ptr<HeldFile> FindHeld(const FileIdentity& identity) {
  std::erase_if(held.files, [](const std::weak_ptr<HeldFile>& kept) { return kept.expired(); });
  for (const std::weak_ptr<HeldFile>& kept : held.files) {
    std::shared_ptr<HeldFile> file = kept.lock();
    if (file->identity == identity) return file;
  }
  return nullptr;
}

std::shared_ptr<HeldFile> HoldFile(int descriptor, const FileIdentity& identity, uint64_t size) {
  // The page takes files of up to 1 GiB; the offsets logged are 32 bits.
  if (size > UINT32_MAX) return nullptr;
  std::unique_ptr<uint8_t[], Free> bytes(static_cast<uint8_t*>(malloc(size == 0 ? 1 : size)));
  if (bytes == nullptr || !ReadAll(descriptor, bytes.get(), size)) return nullptr;
  if (!held.givenBackAtEnd) {
    atexit(GiveAllWritesToPage);
    held.givenBackAtEnd = true;
  }
  auto file = std::make_shared<HeldFile>();
  file->identity = identity;
  file->bytes = std::move(bytes);
  file->size = size;
  held.files.push_back(file);
  return file;
}

// The opening of `descriptor`, with its file's bytes in memory where they are, or are now due.
Opening& OpeningOf(int descriptor) {
  if (static_cast<size_t>(descriptor) >= held.openings.size())
    held.openings.resize(static_cast<size_t>(descriptor) + 1);
  Opening& opening = held.openings[static_cast<size_t>(descriptor)];
  FileStatus status;
  if (!opening.known) {
    opening.known = true;
    if (StatusOf(descriptor, status) != 0 || status.type != FileType::regular) return opening;
    opening.mayHold = true;
    opening.identity = {status.device, status.inode};
    opening.accesses.start(true);
  }
  if (!opening.mayHold || opening.held != nullptr) return opening;
  // Another descriptor of the same file may have brought its bytes in since.
  if ((opening.held = FindHeld(opening.identity)) != nullptr) return opening;
  if (!opening.accesses.due() || StatusOf(descriptor, status) != 0) return opening;
  opening.held = HoldFile(descriptor, opening.identity, status.size);
  // Where there is no room, the bytes keep travelling one call at a time.
  if (opening.held == nullptr) opening.mayHold = false;
  return opening;
}

}  // namespace

ssize_t ReadAt(int descriptor, void* bytes, size_t count, uint64_t offset) {
  HeldFile* file = descriptor >= 0 ? OpeningOf(descriptor).held.get() : nullptr;
  if (file == nullptr) return pread(descriptor, bytes, count, static_cast<off_t>(offset));
  if (offset >= file->size) return 0;
  size_t read = count < file->size - offset ? count : static_cast<size_t>(file->size - offset);
  memcpy(bytes, file->bytes.get() + offset, read);
  return static_cast<ssize_t>(read);
}

ssize_t WriteAt(int descriptor, const void* bytes, size_t count, uint64_t offset) {
  std::shared_ptr<HeldFile> file = descriptor >= 0 ? OpeningOf(descriptor).held : nullptr;
  // Past the end the file grows, which the page does: its bytes are given back first, and the
  // file then travels by calls again.
  if (file != nullptr && (offset > file->size || count > file->size - offset)) {
    if (!GiveWritesToPage(*file)) return -1;
    for (Opening& opening : held.openings) {
      if (opening.held != file) continue;
      opening.held = nullptr;
      opening.mayHold = false;
    }
    file = nullptr;
  }
  if (file == nullptr) return pwrite(descriptor, bytes, count, static_cast<off_t>(offset));
  // The page takes the bytes by the descriptor that wrote them last.
  if (file->writer != descriptor && !GiveWritesToPage(*file)) return -1;
  file->writer = descriptor;
  memcpy(file->bytes.get() + offset, bytes, count);
  for (size_t i = 0; i < count; ++i) file->written.push_back(static_cast<uint32_t>(offset + i));
  return static_cast<ssize_t>(count);
}

int CloseFile(int descriptor) {
  if (descriptor >= 0 && static_cast<size_t>(descriptor) < held.openings.size()) {
    Opening& opening = held.openings[static_cast<size_t>(descriptor)];
    std::shared_ptr<HeldFile> file = std::move(opening.held);
    opening = {};
    if (file != nullptr) {
      bool given = file->writer != descriptor || GiveWritesToPage(*file);
      int saved = errno;
      if (file->writer == descriptor) file->writer = -1;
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
  HeldFile* file = descriptor >= 0 && static_cast<size_t>(descriptor) < held.openings.size()
                       ? held.openings[static_cast<size_t>(descriptor)].held.get()
                       : nullptr;
  PageProgress(static_cast<double>(offset), file != nullptr ? static_cast<double>(file->size) : 0.0);
}

void NoteWorkDone(uint64_t done, uint64_t total) {
  PageProgress(static_cast<double>(done), static_cast<double>(total));
}
