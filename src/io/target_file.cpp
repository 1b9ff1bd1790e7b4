// The target file: opening, size, position, the raw one-byte access, and the probe.
#include "io/target_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_names.h"
#include "io/host_calls.h"
#include "io/host_errors.h"
#include "io/mapped_access.h"

namespace {

constexpr int kStandardInput = 0;
// Offsets are 32 bits, so no byte past the first 4 GiB can be reached.
constexpr uint64_t kMappable = uint64_t{1} << 32;
// A build can keep every byte on the pread/pwrite path.
constexpr bool kMapFiles = ZEMBRIX_MAP_FILES;
// A mapping costs system calls of its own (map, flush, unmap), more than a few one-byte
// accesses do: an opening is mapped only once it has made this many. (The fuzzers map at
// once, so that their small targets take the mapped path.)
constexpr int kAccessesBeforeMapping = ZEMBRIX_MAP_AFTER;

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
  // Mapped only after some byte accesses, so that the probe, and an opening with only a few
  // PATCHBYTE lines, cost no mapping.
  mapped = nullptr;
  mappedLength = 0;
  mappingFailed = false;
  accessesBeforeMapping = isRegular && kMapFiles ? kAccessesBeforeMapping : -1;
  sizeAtOpen = known ? static_cast<uint64_t>(status.st_size) : 0;
  return kNoFailure;
}

void TargetFile::map() {
  uint64_t fileSize = sizeAtOpen;
  if (fileSize == 0) return;
  uint64_t length = fileSize < kMappable ? fileSize : kMappable;
  // A file the kernel will not map, or no room for it, simply keeps pread and pwrite.
  mapped = MapFile(descriptor, length, !FileAccess::dryRun, true);
  if (mapped == nullptr) return;
  mappedLength = length;
  sizeLimit = FileSizeLimit();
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
  // The byte is read only after the rest of its line has been parsed.
  prefetch(position);
  return kNoFailure;
}

void TargetFile::prefetch(uint32_t offset) const {
  // A prefetch never faults (an address whose page is not there is simply dropped), so it
  // needs no SIGBUS guard.
  if (offset < mappedLength && !mappingFailed) __builtin_prefetch(mapped + offset);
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
  if (accessesBeforeMapping >= 0 && --accessesBeforeMapping < 0) map();
  if (position < mappedLength && !mappingFailed) {
    if (MappedLoad(mapped + position, byte)) {
      position += 1;
      return kNoFailure;
    }
    mappingFailed = true;
  }
  ssize_t got = ReadOne(descriptor, streamed, position, byte);
  if (got < 0) return FailureFromErrno(errno, FileOperation::read);
  if (got == 0) return kDiskReadError;
  position += 1;
  return kNoFailure;
}

FailureCode TargetFile::writeToFile(uint8_t byte) {
  if (isTerminal) return kSeekError;
  if (accessesBeforeMapping >= 0 && --accessesBeforeMapping < 0) map();
  if (position < mappedLength && !mappingFailed && !FileAccess::dryRun) {
    // pwrite refuses a byte at or past the size limit with EFBIG; a store must too.
    if (position >= sizeLimit) return kDiskWriteError;
    if (MappedStore(mapped + position, byte)) {
      position += 1;
      written = true;
      return kNoFailure;
    }
    mappingFailed = true;
  }
  ssize_t put = WriteOne(descriptor, streamed, position, byte);
  if (put < 0) return FailureFromErrno(errno, FileOperation::write);
  if (put == 0) return kDiskWriteError;
  position += 1;
  written = true;
  return kNoFailure;
}

FailureCode TargetFile::release(bool flush) {
  FailureCode code = flush ? this->flush() : kNoFailure;
  // A file cut short within its last page must not end the run as if it had been patched.
  if (code == kNoFailure && mapped != nullptr && ShorterThanMapped(descriptor, mappedLength)) code = kWriteFault;
  if (mapped != nullptr) UnmapFile(mapped, mappedLength);
  mapped = nullptr;
  mappedLength = 0;
  accessesBeforeMapping = -1;
  int closing = descriptor;
  descriptor = -1;
  if (isStandardInput) return code;
  if (::close(closing) != 0 && errno != EINTR && code == kNoFailure) {
    return FailureFromErrno(errno, FileOperation::close);
  }
  return code;
}

// What this opening wrote reaches stable storage: through the mapping, then the file.
FailureCode TargetFile::flush() {
  if (!written || !isRegular || isStandardInput) return kNoFailure;
  if (mapped != nullptr && RetryInterrupted([&] { return FlushMapping(mapped, mappedLength); }) != 0) {
    return FailureFromErrno(errno, FileOperation::flush);
  }
  if (RetryInterrupted([&] { return fsync(descriptor); }) != 0) return FailureFromErrno(errno, FileOperation::flush);
  return kNoFailure;
}

bool FileCanOpen(const Text& name) {
  // The probe has a file record of its own, so the run's target is never touched.
  TargetFile probe;
  if (probe.open(name) != kNoFailure) return false;
  checkFailure(probe.close(), Location::probeClose);
  return true;
}
