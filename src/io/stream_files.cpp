// Whole files streamed in large blocks, for programs that read and write files as a whole.
#include "io/stream_files.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/file_bytes.h"
#include "host/host_calls.h"
#include "host/host_platform.h"
#include "host/output.h"
#include "host/process.h"

namespace {

constexpr size_t kOutputBlock = 1 << 16;
// How many symbolic links an output name may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;

constexpr char kNotRegular[] = "not a regular file";

// The temporary files under way, for RemoveUnfinishedOutput: the output's, and a chain's files
// between its steps (the one read and the one written). A slot is written whole before it is
// marked taken, so a signal handler sees whole names only.
struct Unfinished {
  char name[4096];
  std::atomic<bool> taken;
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads the mark");
Unfinished unfinished[4];

void NoteUnfinished(const std::string& temporary) {
  SetSuddenEndCleanup(RemoveUnfinishedOutput);
  for (Unfinished& slot : unfinished) {
    if (slot.taken || temporary.size() >= sizeof slot.name) continue;
    std::memcpy(slot.name, temporary.c_str(), temporary.size() + 1);
    slot.taken = true;
    return;
  }
}

void ForgetUnfinished(const std::string& temporary) {
  for (Unfinished& slot : unfinished) {
    if (slot.taken && temporary == slot.name) slot.taken = false;
  }
}

// Follows `path` through symbolic links to the name of the file itself, which need not exist.
int FollowLinks(std::string& path) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    FileStatus status;
    if (RetryInterrupted([&] { return LinkStatusAt(path.c_str(), status); }) != 0) return errno == ENOENT ? 0 : errno;
    if (status.type != FileType::link) return 0;
    std::string target(static_cast<size_t>(status.size > 0 ? status.size : 4096) + 1, '\0');
    ssize_t length = LinkTarget(path.c_str(), target.data(), target.size());
    if (length < 0) return errno;
    target.resize(static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (!target.empty() && target.front() != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    path = target;
  }
  return ELOOP;
}

// Writes out what the buffer has gathered.
int FlushBuffer(OutputStream& out) {
  int error = WriteFully(out.descriptor, out.buffer.data(), out.buffer.size());
  out.buffer.clear();
  return error;
}

// Closes the descriptor once; an interrupted close has still released it.
int CloseOnce(int descriptor) { return CloseFile(descriptor) == 0 || errno == EINTR ? 0 : errno; }

// A FIFO, a device or a standard stream (/dev/stdout) is written as it is: no temporary file
// beside it, and a device node is never replaced.
int OpenDirect(const std::string& path, OutputStream& out) {
  int fd = RetryInterrupted([&] { return OpenPath(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
  if (fd < 0) return errno;
  out.descriptor = fd;
  out.direct = true;
  return 0;
}

// A hidden temporary file in `directory` (empty: the current one), named for `base`.
int OpenTemporary(const std::string& directory, const std::string& base, OutputStream& out) {
  std::string name = directory + "." + base + ".XXXXXX";
  // A signal between the making and the noting would leave the file behind.
  HoldOutsideSignals(true);
  int fd = CreateTemporary(name);
  int error = errno;
  if (fd >= 0) NoteUnfinished(name);
  HoldOutsideSignals(false);
  if (fd < 0) return error;
  out.descriptor = fd;
  out.temporary = name;
  return 0;
}

// The real file of `path` (the end of any symbolic links), split into its directory (with its
// slash, or empty) and its last component.
int RealPlace(const std::string& path, std::string& real, std::string& directory, std::string& base) {
  real = path;
  if (int error = FollowLinks(real); error != 0) return error;
  size_t slash = real.rfind('/');
  directory = slash == std::string::npos ? "" : real.substr(0, slash + 1);
  base = slash == std::string::npos ? real : real.substr(slash + 1);
  return 0;
}

// A regular file, or none yet: a temporary file beside the real one (the end of any symbolic
// links), renamed into place when complete, so the link stays a link.
int OpenBeside(const std::string& path, OutputStream& out) {
  std::string real;
  std::string directory;
  std::string base;
  if (int error = RealPlace(path, real, directory, base); error != 0) return error;
  if (int error = OpenTemporary(directory, base, out); error != 0) return error;
  out.path = real;
  KeepModeAndOwner(real, out.descriptor);
  return 0;
}

}  // namespace

std::string StreamError(int error) {
  if (error == kNotRegularFile) return kNotRegular;
  return std::strerror(error);
}

int OpenInput(const std::string& path, InputStream& in) {
  // Without waiting for a writer where the path names a FIFO, which is refused right after.
  int fd = RetryInterrupted([&] { return OpenPath(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return errno;
  FileStatus status;
  int error = RetryInterrupted([&] { return StatusOf(fd, status); }) != 0 ? errno
              : status.type == FileType::directory                        ? EISDIR
              : status.type != FileType::regular                          ? kNotRegularFile
                                                                          : 0;
  if (error != 0) {
    CloseFile(fd);
    return error;
  }
  in.descriptor = fd;
  in.size = static_cast<int64_t>(status.size);
  in.identity = {status.device, status.inode};
  return 0;
}

int ReadBlock(InputStream& in, char* buffer, size_t capacity, size_t& got) {
  got = 0;
  while (got < capacity) {
    ssize_t read = RetryInterrupted([&] { return ReadNext(in.descriptor, buffer + got, capacity - got); });
    if (read < 0) return errno;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  return 0;
}

void CloseInput(InputStream& in) {
  if (in.descriptor >= 0) CloseFile(in.descriptor);
  in.descriptor = -1;
}

int OpenOutput(const std::string& path, OutputStream& out) {
  out.path = path;
  out.buffer.reserve(kOutputBlock);
  if (path.empty()) return 0;
  FileStatus status;
  if (StatusAt(path.c_str(), status) == 0 && status.type != FileType::regular) return OpenDirect(path, out);
  return OpenBeside(path, out);
}

int OpenStepFile(const std::string& path, OutputStream& out) {
  out.buffer.reserve(kOutputBlock);
  std::string real;
  std::string directory;
  std::string base;
  FileStatus status;
  if (StatusAt(path.c_str(), status) == 0 && status.type != FileType::regular) {
    base = LastComponent(path);
  } else if (int error = RealPlace(path, real, directory, base); error != 0) {
    return error;
  }
  if (int error = OpenTemporary(directory, base, out); error != 0) return error;
  // Never renamed into place, but removed as an output is.
  out.path = out.temporary;
  return 0;
}

int FinishStepFile(OutputStream& out) { return FlushBuffer(out); }

void OpenHeldOutput(OutputStream& out) {
  out = {};
  out.descriptor = -1;
  out.held = true;
}

int PutOutput(OutputStream& out, std::string_view bytes) {
  if (out.held) {
    out.buffer.append(bytes);
    return 0;
  }
  // A large piece goes out as it is, after what was gathered before it.
  if (bytes.size() >= kOutputBlock) {
    if (int error = FlushBuffer(out)) return error;
    return WriteFully(out.descriptor, bytes.data(), bytes.size());
  }
  out.buffer.append(bytes);
  return out.buffer.size() >= kOutputBlock ? FlushBuffer(out) : 0;
}

int ReadBack(OutputStream& out, uint64_t offset, uint8_t* bytes, size_t count) {
  if (out.held) {
    if (offset > out.buffer.size() || count > out.buffer.size() - offset) return EIO;
    std::memcpy(bytes, out.buffer.data() + offset, count);
    return 0;
  }
  if (int error = FlushBuffer(out)) return error;
  for (size_t got = 0; got < count;) {
    ssize_t read = RetryInterrupted([&] { return ReadAt(out.descriptor, bytes + got, count - got, offset + got); });
    if (read < 0) return errno;
    if (read == 0) return EIO;
    got += static_cast<size_t>(read);
  }
  return 0;
}

int RewriteOutput(OutputStream& out, uint64_t offset, const uint8_t* bytes, size_t count) {
  if (out.held) {
    if (offset > out.buffer.size() || count > out.buffer.size() - offset) return EIO;
    std::memcpy(out.buffer.data() + offset, bytes, count);
    return 0;
  }
  if (int error = FlushBuffer(out)) return error;
  for (size_t done = 0; done < count;) {
    ssize_t wrote =
        RetryInterrupted([&] { return WriteAt(out.descriptor, bytes + done, count - done, offset + done); });
    if (wrote < 0) return errno;
    if (wrote == 0) return EIO;
    done += static_cast<size_t>(wrote);
  }
  return 0;
}

int CommitOutput(OutputStream& out) {
  if (out.held) return 0;
  if (int error = FlushBuffer(out); error != 0) return error;
  if (out.path.empty()) return 0;
  int descriptor = out.descriptor;
  out.descriptor = -1;
  if (out.direct) return CloseOnce(descriptor);
  if (RetryInterrupted([&] { return FlushToStorage(descriptor); }) != 0) {
    int error = errno;
    CloseFile(descriptor);
    return error;
  }
  if (int error = CloseOnce(descriptor); error != 0) return error;
  if (RenamePath(out.temporary.c_str(), out.path.c_str()) != 0) return errno;
  ForgetUnfinished(out.temporary);
  out.temporary.clear();
  return 0;
}

void AbandonOutput(OutputStream& out) {
  if (out.held) out.buffer.clear();
  if (out.path.empty() || out.descriptor == 1) return;
  if (out.descriptor >= 0) CloseFile(out.descriptor);
  out.descriptor = -1;
  if (!out.temporary.empty()) RemovePath(out.temporary.c_str());
  ForgetUnfinished(out.temporary);
  out.temporary.clear();
}

void RemoveUnfinishedOutput() {
  for (Unfinished& slot : unfinished) {
    if (!slot.taken) continue;
    RemovePath(slot.name);
    slot.taken = false;
  }
}

bool NamesFile(const std::string& path, const FileIdentity& file) {
  FileStatus status;
  return StatusAt(path.c_str(), status) == 0 && status.device == file.device && status.inode == file.inode;
}

std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Read to the end, which may lie past the size the file had when it was opened.
int ReadWhole(const std::string& path, std::string& bytes) {
  InputStream in;
  bytes.clear();
  if (int error = OpenInput(path, in)) return error;
  constexpr size_t kMore = size_t{1} << 16;
  size_t got = 0;
  int error = 0;
  do {
    size_t had = bytes.size();
    bytes.resize(had + (had == 0 ? static_cast<size_t>(in.size) + kMore : kMore));
    error = ReadBlock(in, bytes.data() + had, bytes.size() - had, got);
    bytes.resize(had + got);
  } while (error == 0 && got != 0);
  CloseInput(in);
  return error;
}
