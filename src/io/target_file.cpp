// The target file: opening, size, position, the raw one-byte access, and the probe.
#include "io/target_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "host/host_calls.h"
#include "host/host_platform.h"
#include "io/file_names.h"
#include "io/host_errors.h"

namespace {

constexpr int kStandardInput = 0;
// Offsets are 32 bits, so no byte past the first 4 GiB can be reached.
constexpr uint64_t kMappable = uint64_t{1} << 32;

// One byte at the position: pread and pwrite, but the stream's own read and write where
// standard input cannot seek.
ssize_t ReadOne(int descriptor, bool streamed, uint64_t position, uint8_t& byte) {
  return RetryInterrupted(
      [&] { return streamed ? ReadNext(descriptor, &byte, 1) : ReadAt(descriptor, &byte, 1, position); });
}

ssize_t WriteOne(int descriptor, bool streamed, uint64_t position, uint8_t byte) {
  return RetryInterrupted(
      [&] { return streamed ? WriteOut(descriptor, &byte, 1) : WriteAt(descriptor, &byte, 1, position); });
}

// Whether a write on `descriptor` lands at the end of the file whatever the position: open
// for writing with O_APPEND, which a launching program can hand over as standard input.
bool AppendsEveryWrite(int descriptor) {
  int flags = DescriptorFlags(descriptor);
  return flags >= 0 && (flags & O_APPEND) != 0 && (flags & O_ACCMODE) != O_RDONLY;
}

// How the bytes of a target travel, by what its opening tells. A named file is always read and
// written at its own position, so one that cannot seek (a FIFO, a terminal) fails its first byte
// access instead of waiting for data. A terminal on standard input is no file either: the run
// never reads the keyboard or writes the screen.
TargetKind KindOf(const OpenedFile& opened, bool isStandardInput) {
  if (opened.regular) return TargetKind::regular;
  if (opened.blockDevice) return TargetKind::blockDevice;
  if (!isStandardInput) return TargetKind::other;
  if (IsTerminal(opened.descriptor)) return TargetKind::terminal;
  return opened.canSeek ? TargetKind::other : TargetKind::stream;
}

}  // namespace

FailureCode TargetFile::open(const Text& name) {
  OpenedFile opened;
  if (UsableName(name).empty()) {
    opened = DescribeOpen(kStandardInput);
  } else if (FailureCode code = OpenNamed(name, OpenFor::readingAndWriting, opened); code != kNoFailure) {
    return code;
  }
  descriptor = opened.descriptor;
  isStandardInput = descriptor == kStandardInput;
  kind = KindOf(opened, isStandardInput);
  appendOnly = isStandardInput && opened.canSeek && AppendsEveryWrite(descriptor);
  position = 0;
  written = false;
  identity = opened.identity;
  // Mapped only after some byte accesses, so that the probe, and an opening with only a few
  // PATCHBYTE lines, cost no mapping.
  accesses.start(kind == TargetKind::regular && kMapFiles);
  scriptBytesLeft = UINT64_MAX;
  sizeAtOpen = opened.size;
  sizeLimit = UINT64_MAX;
  FileAccess::opened(*this);
  return kNoFailure;
}

namespace {

// The browser's build holds a file by copying it whole, which the rule below does not measure:
// it holds every file that is used much, as before.
#if defined(__wasm__)
inline constexpr bool kMapByDensity = false;
#else
inline constexpr bool kMapByDensity = ZEMBRIX_MAP_BY_DENSITY;
#endif

// The pieces of `piece` bytes of a file of `size` bytes that `lines` lines touch, as if they fell
// at random.
double PiecesTouched(double lines, uint64_t size, double piece) {
  double pieces = std::max(1.0, std::ceil(static_cast<double>(size) / piece));
  return pieces * -std::expm1(-lines / pieces);
}

// Whether a mapping pays for itself. Mapping costs little for each access but much for each
// 64 KiB of the file that an access first touches (a fault that maps its pages, and their unmap
// at the close), where pread and pwrite cost a system call for each access. On tmpfs, and in the
// dry run, which only reads, a mapping wins where the lines come about seven or more to each
// 64 KiB they touch, and loses, by up to three times, where they are scattered. On a file system
// over storage a call costs more (the write updates the file's times, in its journal), but a
// store through the mapping dirties the whole folio of the page cache it lands in, and a file
// written or read in large blocks is cached in folios of up to 2 MiB, which the flush writes back
// whole where a pwrite dirties one 4 KiB block: there a mapping pays where the lines come one and
// a half to each 64 KiB and 64 (ZEMBRIX_MAP_DISK_LINES) to each 2 MiB they touch, a file shorter
// than 2 MiB counting in proportion to its length (bench/transport_bench.py). How many lines may
// still come is the rest of the script over the length of a usual PATCHBYTE line; the pieces they
// touch, as if they fell at random.
bool DenseEnough(uint64_t size, uint64_t scriptBytesLeft, bool onDisk) {
  constexpr double kBytesPerLine = 32;
  constexpr double kPiece = 65536;
  constexpr double kFolio = 2 << 20;
  constexpr double kDiskLinesPerFolio = ZEMBRIX_MAP_DISK_LINES;
  if (!kMapByDensity || scriptBytesLeft == UINT64_MAX) return true;
  double lines = static_cast<double>(scriptBytesLeft) / kBytesPerLine + kAccessesBeforeHolding / 2.0;
  if (lines < (onDisk ? 1.5 : 7) * PiecesTouched(lines, size, kPiece)) return false;
  if (!onDisk) return true;
  double share = std::min(1.0, static_cast<double>(size) / kFolio);
  return lines >= kDiskLinesPerFolio * share * PiecesTouched(lines, size, kFolio);
}

}  // namespace

void TargetFile::countAccess() {
  // Once due, a file that does not pay for a mapping keeps pread and pwrite for this opening.
  if (accesses.due() && DenseEnough(sizeAtOpen, scriptBytesLeft, dry == nullptr && !InMemoryOnly(descriptor))) {
    FileAccess::map(*this);
  }
}

void TargetFile::map(bool writable) {
  mapping.map(descriptor, sizeAtOpen < kMappable ? sizeAtOpen : kMappable, writable, true);
  if (mapping.isMapped()) sizeLimit = FileSizeLimit();
}

FailureCode TargetFile::size(int64_t& bytes) {
  bytes = 0;
  if (!isOpen()) return kFileNotOpen;
  FileStatus status;
  if (RetryInterrupted([&] { return StatusOf(descriptor, status); }) != 0) {
    return FailureFromErrno(errno, FileOperation::other);
  }
  if (status.type == FileType::regular) {
    bytes = static_cast<int64_t>(status.size);
  } else if (status.type == FileType::blockDevice && !isStandardInput) {
    int64_t end = SeekTo(descriptor, 0, SEEK_END);
    if (end < 0) return FailureFromErrno(errno, FileOperation::other);
    bytes = end;
  }
  return kNoFailure;
}

FailureCode TargetFile::seek(int32_t offset) {
  if (!isOpen()) return kFileNotOpen;
  position = static_cast<uint32_t>(offset);
  // The byte is read only after the rest of its line has been parsed.
  prefetch(static_cast<uint32_t>(position));
  return kNoFailure;
}

FailureCode TargetFile::readByte(uint8_t& byte) {
  if (!isOpen()) return kFileNotOpen;
  return FileAccess::readByte(*this, byte);
}

FailureCode TargetFile::writeByte(uint8_t byte) {
  if (!isOpen()) return kFileNotOpen;
  // The kernel would put the byte at the end, not at its position: it is refused before any
  // byte is stored, in the real run and the dry run alike, and the descriptor is left as the
  // caller set it.
  if (appendOnly) return kAccessDenied;
  return FileAccess::writeByte(*this, byte);
}

FailureCode TargetFile::close() {
  if (!isOpen()) return kFileNotOpen;
  return FileAccess::close(*this);
}

FailureCode TargetFile::readFromFile(uint8_t& byte) {
  if (kind == TargetKind::terminal) return kSeekError;
  countAccess();
  if (!mapping.load(position, byte)) {
    ssize_t got = ReadOne(descriptor, kind == TargetKind::stream, position, byte);
    if (got < 0) return FailureFromErrno(errno, FileOperation::read);
    if (got == 0) return kDiskReadError;
  }
  position += 1;
  return kNoFailure;
}

FailureCode TargetFile::writeToFile(uint8_t byte) {
  if (kind == TargetKind::terminal) return kSeekError;
  countAccess();
  // pwrite refuses a byte at or past the size limit with EFBIG; a store must too.
  if (position >= sizeLimit) return kDiskWriteError;
  if (!mapping.store(position, byte)) {
    ssize_t put = WriteOne(descriptor, kind == TargetKind::stream, position, byte);
    if (put < 0) return FailureFromErrno(errno, FileOperation::write);
    if (put == 0) return kDiskWriteError;
  }
  position += 1;
  written = true;
  return kNoFailure;
}

FailureCode TargetFile::release(bool flush) {
  FailureCode code = flush ? this->flush() : kNoFailure;
  // A file cut short within its last page must not end the run as if it had been patched.
  if (code == kNoFailure && mapping.shrunk(descriptor)) code = kWriteFault;
  mapping.unmap();
  accesses.start(false);
  int closing = descriptor;
  descriptor = -1;
  if (isStandardInput) return code;
  if (CloseFile(closing) != 0 && errno != EINTR && code == kNoFailure) {
    return FailureFromErrno(errno, FileOperation::close);
  }
  return code;
}

// What this opening wrote reaches stable storage: through the mapping, then the file.
FailureCode TargetFile::flush() {
  if (!written || kind != TargetKind::regular || isStandardInput) return kNoFailure;
  if (mapping.flush() != 0) return FailureFromErrno(errno, FileOperation::flush);
  if (RetryInterrupted([&] { return FlushToStorage(descriptor); }) != 0) {
    return FailureFromErrno(errno, FileOperation::flush);
  }
  return kNoFailure;
}

bool FileCanOpen(const Text& name) {
  // The probe has a file record of its own, so the run's target is never touched.
  TargetFile probe;
  if (probe.open(name) != kNoFailure) return false;
  checkFailure(probe.close(), Location::probeClose);
  return true;
}
