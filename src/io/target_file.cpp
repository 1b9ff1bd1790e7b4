// The target file: opening, size, position, and the one-byte access both kinds share.
#include "io/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_names.h"
#include "io/host_errors.h"

namespace {

constexpr int kStandardInput = 0;

ssize_t Retry(ssize_t (*call)(int, void*, size_t, off_t), int fd, void* byte, off_t at) {
  ssize_t moved;
  do {
    moved = call(fd, byte, 1, at);
  } while (moved < 0 && errno == EINTR);
  return moved;
}

ssize_t PreadOne(int fd, void* byte, size_t, off_t at) { return pread(fd, byte, 1, at); }
ssize_t PwriteOne(int fd, void* byte, size_t, off_t at) { return pwrite(fd, byte, 1, at); }
ssize_t ReadOne(int fd, void* byte, size_t, off_t) { return read(fd, byte, 1); }
ssize_t WriteOne(int fd, void* byte, size_t, off_t) { return write(fd, byte, 1); }

}  // namespace

FailureCode TargetFile::open(const Text& name) {
  int opened = kStandardInput;
  if (!UsableName(name).empty()) {
    HostPath path;
    FailureCode code = ResolveName(name, path);
    if (code != kNoFailure) return code;
    opened = ::open(path.bytes, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) return FailureFromErrno(errno, FileOperation::open);
  }
  struct stat status;
  bool known = fstat(opened, &status) == 0;
  descriptor = opened;
  isOpen = true;
  isStandardInput = opened == kStandardInput;
  isRegular = known && S_ISREG(status.st_mode);
  canSeek = lseek(opened, 0, SEEK_CUR) >= 0;
  position = 0;
  written = false;
  device = known ? status.st_dev : 0;
  inode = known ? status.st_ino : 0;
  return kNoFailure;
}

FailureCode TargetFile::size(int64_t& bytes) {
  bytes = 0;
  if (!isOpen) return kFileNotOpen;
  struct stat status;
  if (fstat(descriptor, &status) != 0) return FailureFromErrno(errno, FileOperation::other);
  if (S_ISREG(status.st_mode)) {
    bytes = status.st_size;
  } else if (S_ISBLK(status.st_mode) && !isStandardInput) {
    off_t end = lseek(descriptor, 0, SEEK_END);
    if (end < 0) return FailureFromErrno(errno, FileOperation::other);
    bytes = end;
  }
  return kNoFailure;
}

FailureCode TargetFile::seek(int32_t offset) {
  if (!isOpen) return kFileNotOpen;
  position = static_cast<uint32_t>(offset);
  return kNoFailure;
}

FailureCode TargetFile::readFromFile(uint8_t& byte) {
  if (!isOpen) return kFileNotOpen;
  ssize_t got = Retry(canSeek ? PreadOne : ReadOne, descriptor, &byte, static_cast<off_t>(position));
  if (got < 0) return FailureFromErrno(errno, FileOperation::read);
  if (got == 0) return kDiskReadError;
  position += 1;
  return kNoFailure;
}

FailureCode TargetFile::writeToFile(uint8_t byte) {
  if (!isOpen) return kFileNotOpen;
  ssize_t put = Retry(canSeek ? PwriteOne : WriteOne, descriptor, &byte, static_cast<off_t>(position));
  if (put < 0) return FailureFromErrno(errno, FileOperation::write);
  if (put == 0) return kDiskWriteError;
  position += 1;
  written = true;
  return kNoFailure;
}

FailureCode TargetFile::release(bool flush) {
  if (!isOpen) return kFileNotOpen;
  isOpen = false;
  if (isStandardInput) return kNoFailure;
  if (flush && written && isRegular && fsync(descriptor) != 0) {
    int error = errno;
    ::close(descriptor);
    return FailureFromErrno(error, FileOperation::flush);
  }
  if (::close(descriptor) != 0 && errno != EINTR) return FailureFromErrno(errno, FileOperation::close);
  return kNoFailure;
}
