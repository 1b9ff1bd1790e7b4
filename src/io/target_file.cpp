// The target file: opening, size, position, the raw one-byte access, and the probe.
#include "io/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_names.h"
#include "io/host_calls.h"
#include "io/host_errors.h"

namespace {

constexpr int kStandardInput = 0;

// One byte at the position: pread and pwrite, but the stream's own read and write where
// standard input cannot seek.
ssize_t ReadOne(int descriptor, bool streamed, uint64_t position, uint8_t& byte) {
  return RetryInterrupted([&] {
    return streamed ? read(descriptor, &byte, 1) : pread(descriptor, &byte, 1, static_cast<off_t>(position));
  });
}

ssize_t WriteOne(int descriptor, bool streamed, uint64_t position, uint8_t byte) {
  return RetryInterrupted([&] {
    return streamed ? write(descriptor, &byte, 1) : pwrite(descriptor, &byte, 1, static_cast<off_t>(position));
  });
}

}  // namespace

FailureCode TargetFile::open(const Text& name) {
  int opened = kStandardInput;
  if (!UsableName(name).empty()) {
    HostPath path;
    FailureCode code = ResolveName(name, path);
    if (code != kNoFailure) return code;
    opened = RetryInterrupted([&] { return ::open(path.bytes, O_RDWR | O_CLOEXEC | O_NOCTTY); });
    if (opened < 0) return FailureFromErrno(errno, FileOperation::open);
  }
  struct stat status;
  bool known = RetryInterrupted([&] { return fstat(opened, &status); }) == 0;
  descriptor = opened;
  isStandardInput = opened == kStandardInput;
  isRegular = known && S_ISREG(status.st_mode);
  writesStick = known && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
  // A named file is always read and written at its own position, so one that cannot seek (a
  // FIFO, a terminal) fails its first byte access instead of waiting for data. A terminal on
  // standard input is no file either: the run never reads the keyboard or writes the screen.
  streamed = isStandardInput && lseek(opened, 0, SEEK_CUR) < 0;
  isTerminal = isStandardInput && isatty(opened);
  position = 0;
  written = false;
  identity = known ? FileIdentity{status.st_dev, status.st_ino} : FileIdentity{};
  return kNoFailure;
}

FailureCode TargetFile::size(int64_t& bytes) {
  bytes = 0;
  if (!isOpen()) return kFileNotOpen;
  struct stat status;
  if (RetryInterrupted([&] { return fstat(descriptor, &status); }) != 0) {
    return FailureFromErrno(errno, FileOperation::other);
  }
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
  if (!isOpen()) return kFileNotOpen;
  position = static_cast<uint32_t>(offset);
  return kNoFailure;
}

FailureCode TargetFile::readByte(uint8_t& byte) {
  if (!isOpen()) return kFileNotOpen;
  return FileAccess::readByte(*this, byte);
}

FailureCode TargetFile::writeByte(uint8_t byte) {
  if (!isOpen()) return kFileNotOpen;
  return FileAccess::writeByte(*this, byte);
}

FailureCode TargetFile::close() {
  if (!isOpen()) return kFileNotOpen;
  return FileAccess::close(*this);
}

FailureCode TargetFile::readFromFile(uint8_t& byte) {
  if (isTerminal) return kSeekError;
  ssize_t got = ReadOne(descriptor, streamed, position, byte);
  if (got < 0) return FailureFromErrno(errno, FileOperation::read);
  if (got == 0) return kDiskReadError;
  position += 1;
  return kNoFailure;
}

FailureCode TargetFile::writeToFile(uint8_t byte) {
  if (isTerminal) return kSeekError;
  ssize_t put = WriteOne(descriptor, streamed, position, byte);
  if (put < 0) return FailureFromErrno(errno, FileOperation::write);
  if (put == 0) return kDiskWriteError;
  position += 1;
  written = true;
  return kNoFailure;
}

FailureCode TargetFile::release(bool flush) {
  int closing = descriptor;
  descriptor = -1;
  if (isStandardInput) return kNoFailure;
  if (flush && written && isRegular && RetryInterrupted([&] { return fsync(closing); }) != 0) {
    int error = errno;
    ::close(closing);
    return FailureFromErrno(error, FileOperation::flush);
  }
  if (::close(closing) != 0 && errno != EINTR) return FailureFromErrno(errno, FileOperation::close);
  return kNoFailure;
}

bool FileCanOpen(const Text& name) {
  // The probe has a file record of its own, so the run's target is never touched.
  TargetFile probe;
  if (probe.open(name) != kNoFailure) return false;
  checkFailure(probe.close(), Location::probeClose);
  return true;
}
