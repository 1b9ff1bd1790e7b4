// The dry run's access: opens, sizes and reads like the patcher, but keeps every byte it would
// write in the run's overlay, so that it shows what the real run would show and changes nothing.
#include <fcntl.h>

#include "io/target_access.h"
#include "io/target_file.h"

namespace {

bool Writable(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

FailureCode TargetAccess::readByte(TargetFile& target, uint8_t& byte) {
  if (target.canSeek) {
    auto written = target.overlay.bytes.find({target.identity.device, target.identity.inode, target.position});
    if (written != target.overlay.bytes.end()) {
      byte = written->second;
      target.position += 1;
      return kNoFailure;
    }
  }
  return target.readFromFile(byte);
}

FailureCode TargetAccess::writeByte(TargetFile& target, uint8_t byte) {
  // A stream open for reading only refuses the write in a real run as well.
  if (!Writable(target.descriptor)) return kInvalidHandle;
  if (target.canSeek) target.overlay.bytes[{target.identity.device, target.identity.inode, target.position}] = byte;
  target.position += 1;
  return kNoFailure;
}

// Nothing was written, so there is nothing to flush.
FailureCode TargetAccess::close(TargetFile& target) { return target.release(false); }
