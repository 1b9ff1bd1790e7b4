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

// One byte at the position: pread and pwrite where the file can seek, the stream's own read
// and write elsewhere. Interrupted calls are retried.
ssize_t ReadOne(const TargetFile& target, uint8_t& byte) {
  ssize_t moved;
  do {
    moved = target.canSeek ? pread(target.descriptor, &byte, 1, static_cast<off_t>(target.position))
                           : read(target.descriptor, &byte, 1);
  } while (moved < 0 && errno == EINTR);
  return moved;
}

ssize_t WriteOne(const TargetFile& target, uint8_t byte) {
  ssize_t moved;
  do {
    moved = target.canSeek ? pwrite(target.descriptor, &byte, 1, static_cast<off_t>(target.position))
                           : write(target.descriptor, &byte, 1);
  } while (moved < 0 && errno == EINTR);
  return moved;
}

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
  ssize_t got = ReadOne(*this, byte);
  if (got < 0) return FailureFromErrno(errno, FileOperation::read);
  if (got == 0) return kDiskReadError;
  position += 1;
  return kNoFailure;
}

FailureCode TargetFile::writeToFile(uint8_t byte) {
  if (!isOpen) return kFileNotOpen;
  ssize_t put = WriteOne(*this, byte);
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
