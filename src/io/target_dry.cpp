// The dry run's access: opens, sizes and reads like the patcher, but keeps every byte it would
// write in the run's overlay, so that it shows what the real run would show and changes nothing.
#include <fcntl.h>

#include "io/file_access.h"
#include "io/script_reader.h"
#include "io/target_file.h"

namespace {

bool Writable(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

void FileAccess::map(TargetFile& target) { target.map(false); }

FailureCode FileAccess::readByte(TargetFile& target, uint8_t& byte) {
  if (target.overlay.current != nullptr && target.overlay.current->find(target.position, byte)) {
    target.position += 1;
    return kNoFailure;
  }
  return target.readFromFile(byte);
}

FailureCode FileAccess::writeByte(TargetFile& target, uint8_t byte) {
  WriteOverlay& overlay = target.overlay;
  // A stream open for reading only refuses the write in a real run as well.
  if (overlay.writable < 0) overlay.writable = Writable(target.descriptor) ? 1 : 0;
  if (overlay.writable == 0) return kInvalidHandle;
  // Where a write need not stick (a character device such as /dev/zero, a pipe), a later read
  // gets what the device gives, as in the real run.
  if (target.writesStick) {
    if (overlay.current == nullptr) {
      overlay.current = &overlay.files[{target.identity.device, target.identity.inode}];
      overlay.current->reserveDirect(target.sizeAtOpen);
    }
    overlay.current->put(target.position, byte);
  }
  target.position += 1;
  return kNoFailure;
}

// Nothing was written, so there is nothing to flush.
FailureCode FileAccess::close(TargetFile& target) { return target.release(false); }

// A script that patches itself sees the bytes the real run would have written to it by the
// time of this fill, and only those: later writes come after the bytes are in the buffer.
FailureCode FileAccess::fillScript(ScriptReader& reader, int& got) {
  FailureCode code = reader.readFromFile(got);
  if (code != kNoFailure || reader.writer == nullptr || !reader.canSeek) return code;
  const ByteOverlay* written = reader.writer->overlay.of(reader.identity);
  if (written == nullptr || written->empty()) return kNoFailure;
  for (int i = 0; i < got; ++i) {
    uint8_t byte;
    if (written->find(reader.offset + static_cast<uint64_t>(i), byte)) reader.buffer[i] = static_cast<char>(byte);
  }
  return kNoFailure;
}
