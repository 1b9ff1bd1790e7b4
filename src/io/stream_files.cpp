// Whole files streamed in large blocks, for programs that read and write files as a whole.
#include "io/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/host_calls.h"
#include "io/host_platform.h"
#include "io/output.h"

namespace {

constexpr size_t kOutputBlock = 1 << 16;
// How many symbolic links an output name may pass through, as the kernel allows.
constexpr int kMaxLinks = 40;

constexpr char kIsDirectory[] = "Is a directory";
constexpr char kNotRegular[] = "not a regular file";

// Records the host's reason; always false, so that a caller can return it.
bool Fail(OutputStream& out, int error) {
  out.failed = true;
  if (error != 0) out.why = std::strerror(error);
  return false;
}

// Follows `path` through symbolic links to the name of the file itself, which need not exist.
bool FollowLinks(std::string& path, std::string& why) {
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return true;
      why = std::strerror(errno);
      return false;
    }
    if (!S_ISLNK(status.st_mode)) return true;
    std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 4096) + 1, '\0');
    ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) {
      why = std::strerror(errno);
      return false;
    }
    target.resize(static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    if (!target.empty() && target.front() != '/' && slash != std::string::npos) target.insert(0, path, 0, slash + 1);
    path = target;
  }
  why = std::strerror(ELOOP);
  return false;
}

bool WriteOut(OutputStream& out, const char* bytes, size_t length) {
  while (length > 0) {
    ssize_t written = write(out.descriptor, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      out.failed = true;
      out.why = written < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool Flush(OutputStream& out) {
  if (out.failed) return false;
  bool ok = WriteOut(out, out.buffer.data(), out.buffer.size());
  out.buffer.clear();
  return ok;
}

}  // namespace

bool OpenInput(const std::string& path, InputStream& in, std::string& why) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    why = std::strerror(errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    why = S_ISDIR(status.st_mode) ? kIsDirectory : kNotRegular;
    close(fd);
    return false;
  }
  in.descriptor = fd;
  in.size = status.st_size;
  return true;
}

long ReadBlock(InputStream& in, char* buffer, size_t capacity, std::string& why) {
  size_t got = 0;
  while (got < capacity) {
    ssize_t n = read(in.descriptor, buffer + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

void CloseInput(InputStream& in) {
  if (in.descriptor >= 0) close(in.descriptor);
  in.descriptor = -1;
}

bool OpenOutput(const std::string& path, OutputStream& out) {
  out.path = path;
  out.buffer.reserve(kOutputBlock);
  if (path.empty()) return true;
  // A FIFO, a device or a standard stream (/dev/stdout) is written as it is: no temporary
  // file beside it, and a device node is never replaced.
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    int fd = RetryInterrupted([&] { return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); });
    if (fd < 0) return Fail(out, errno);
    out.descriptor = fd;
    out.direct = true;
    return true;
  }
  // A regular file, or none yet: a temporary file beside the real one (the end of any
  // symbolic links), renamed into place when complete, so the link stays a link.
  std::string real = path;
  if (!FollowLinks(real, out.why)) return Fail(out, 0);
  size_t slash = real.rfind('/');
  std::string directory = slash == std::string::npos ? "" : real.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  std::string name = directory + "." + base + ".XXXXXX";
  int fd = CreateTemporary(name);
  if (fd < 0) return Fail(out, errno);
  out.descriptor = fd;
  out.temporary = name;
  out.path = real;
  KeepModeAndOwner(real, fd);
  return true;
}

void Put(OutputStream& out, std::string_view bytes) {
  out.buffer.append(bytes);
  if (out.buffer.size() >= kOutputBlock) Flush(out);
}

bool CommitOutput(OutputStream& out) {
  if (!Flush(out)) return false;
  if (out.path.empty()) return true;
  if (out.direct) {
    bool closed = close(out.descriptor) == 0 || errno == EINTR;
    out.descriptor = -1;
    return closed || Fail(out, errno);
  }
  if (fsync(out.descriptor) != 0 || close(out.descriptor) != 0) {
    out.failed = true;
    out.why = std::strerror(errno);
    out.descriptor = -1;
    return false;
  }
  out.descriptor = -1;
  if (rename(out.temporary.c_str(), out.path.c_str()) != 0) {
    out.failed = true;
    out.why = std::strerror(errno);
    return false;
  }
  out.temporary.clear();
  return true;
}

void AbandonOutput(OutputStream& out) {
  if (out.path.empty() || out.descriptor == 1) return;
  if (out.descriptor >= 0) close(out.descriptor);
  out.descriptor = -1;
  if (!out.temporary.empty()) unlink(out.temporary.c_str());
  out.temporary.clear();
}

void ShowError(std::string_view line) {
  std::string text(line);
  text += '\n';
  WriteAll(kConsoleDescriptor, text.data(), text.size());
}
