// The dry target: opens, sizes and reads like the real one, but keeps every byte it would
// write in memory, so that a dry run shows what the real run would show and changes nothing.
#include <fcntl.h>

#include <map>
#include <tuple>

#include "io/target_file.h"

namespace {

// The bytes this run would have written: per file (device, inode) and offset. A file named
// twice, or by two names, sees its own earlier writes, as it would in a real run.
using OverlayKey = std::tuple<uint64_t, uint64_t, uint64_t>;
std::map<OverlayKey, uint8_t> overlay;

OverlayKey KeyOf(const TargetFile& target) { return {target.device, target.inode, target.position}; }

bool Writable(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

FailureCode TargetFile::readByte(uint8_t& byte) {
  if (!isOpen) return kFileNotOpen;
  if (canSeek) {
    auto written = overlay.find(KeyOf(*this));
    if (written != overlay.end()) {
      byte = written->second;
      position += 1;
      return kNoFailure;
    }
  }
  return readFromFile(byte);
}

FailureCode TargetFile::writeByte(uint8_t byte) {
  if (!isOpen) return kFileNotOpen;
  // A stream open for reading only refuses the write in a real run as well.
  if (!Writable(descriptor)) return kInvalidHandle;
  if (canSeek) overlay[KeyOf(*this)] = byte;
  position += 1;
  return kNoFailure;
}

// Nothing was written, so there is nothing to flush.
FailureCode TargetFile::close() { return release(false); }
