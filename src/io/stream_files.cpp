// Whole files streamed in large blocks, for programs that read and write files as a whole.
#include "io/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/host_io.h"

namespace {

constexpr size_t kOutputBlock = 1 << 16;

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
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = S_ISDIR(status.st_mode) ? "Is a directory" : "not a regular file";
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
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string name = directory + "." + base + ".XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) {
    out.failed = true;
    out.why = std::strerror(errno);
    return false;
  }
  // As an ordinary new file would be: readable by others as the umask allows.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  out.descriptor = fd;
  out.temporary = name;
  return true;
}

void Put(OutputStream& out, std::string_view bytes) {
  out.buffer.append(bytes);
  if (out.buffer.size() >= kOutputBlock) Flush(out);
}

bool CommitOutput(OutputStream& out) {
  if (!Flush(out)) return false;
  if (out.path.empty()) return true;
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
  if (out.path.empty()) return;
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
