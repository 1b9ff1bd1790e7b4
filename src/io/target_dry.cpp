// The dry run's access: opens, sizes and reads like the patcher, but keeps every byte it would
// write in the run's overlay, so that it shows what the real run would show and changes nothing.
#include <fcntl.h>

#include <cstdlib>

#include "io/file_access.h"
#include "io/host_platform.h"
#include "io/script_reader.h"
#include "io/target_file.h"

namespace {

bool Writable(int descriptor) {
  int flags = fcntl(descriptor, F_GETFL);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

void FileAccess::map(TargetFile& target) { target.map(false); }

void ByteOverlay::grow() {
  uint64_t* old = entries;
  size_t oldSlots = slots;
  slots = oldSlots == 0 ? 1024 : oldSlots * 4;
  entries = static_cast<uint64_t*>(TakeTableMemory(slots * sizeof(uint64_t)));
  // As when any other allocation of this program finds no room.
  if (entries == nullptr) std::abort();
  shift = 64 - __builtin_ctzll(slots);
  count = 0;
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i] != 0) put((old[i] >> 8) - 1, static_cast<uint8_t>(old[i]));
  }
  ReleaseTableMemory(old, oldSlots * sizeof(uint64_t));
}

void ByteOverlay::put(uint64_t offset, uint8_t byte) {
  if (offset < direct.size()) {
    direct[offset] = kWritten | byte;
    anyDirect = true;
    return;
  }
  // At most half full, so that a probe ends soon.
  if (2 * (count + 1) > slots) grow();
  size_t at = slot(offset);
  while (entries[at] != 0 && entries[at] >> 8 != offset + 1) at = (at + 1) & (slots - 1);
  if (entries[at] == 0) ++count;
  entries[at] = (offset + 1) << 8 | byte;
}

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
