// The dry run's access: opens, sizes and reads like the patcher, but keeps every byte it would
// write beside the target, so that it shows what the real run would show and changes nothing.

#include <map>

#include "dry/byte_overlay.h"
#include "host/host_platform.h"
#include "io/file_access.h"
#include "io/script_reader.h"
#include "io/target_file.h"

// The would-be writes per file, kept for the whole run; the current opening's file, once it has
// one; and whether the current opening's descriptor takes writes (unknown until asked).
struct DryState {
  enum class Writable { unknown, no, yes };
  std::map<FileIdentity, ByteOverlay> files;
  ByteOverlay* current = nullptr;
  Writable writable = Writable::unknown;

  const ByteOverlay* of(const FileIdentity& file) const {
    auto found = files.find(file);
    return found == files.end() ? nullptr : &found->second;
  }
};

namespace {

// Whether `descriptor` was opened for writing.
bool OpenForWriting(int descriptor) {
  int flags = DescriptorFlags(descriptor);
  return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

void FileAccess::map(TargetFile& target) { target.map(false); }

void FileAccess::prefetch(const TargetFile& target, uint64_t offset) {
  if (target.dry->current != nullptr) target.dry->current->prefetch(offset);
}

// The dry run's writes to this file, made by this name or another, are found once.
void FileAccess::opened(TargetFile& target) {
  if (target.dry == nullptr) target.dry = new DryState;
  DryState& dry = *target.dry;
  auto found = target.keepsWrites() ? dry.files.find(target.identity) : dry.files.end();
  dry.current = found == dry.files.end() ? nullptr : &found->second;
  dry.writable = DryState::Writable::unknown;
}

void FileAccess::forget(TargetFile& target) {
  delete target.dry;
  target.dry = nullptr;
}

FailureCode FileAccess::readByte(TargetFile& target, uint8_t& byte) {
  ByteOverlay* written = target.dry->current;
  if (written != nullptr && written->find(target.position, byte)) {
    target.position += 1;
    return kNoFailure;
  }
  return target.readFromFile(byte);
}

FailureCode FileAccess::writeByte(TargetFile& target, uint8_t byte) {
  DryState& dry = *target.dry;
  // A stream open for reading only refuses the write in a real run as well.
  if (dry.writable == DryState::Writable::unknown) {
    dry.writable = OpenForWriting(target.descriptor) ? DryState::Writable::yes : DryState::Writable::no;
  }
  if (dry.writable == DryState::Writable::no) return kInvalidHandle;
  // Where a write need not stick (a character device such as /dev/zero, a pipe), a later read
  // gets what the device gives, as in the real run.
  if (target.keepsWrites()) {
    if (dry.current == nullptr) {
      dry.current = &dry.files[target.identity];
      dry.current->reserveDirect(target.sizeAtOpen);
    }
    dry.current->put(target.position, byte);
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
  if (code != kNoFailure || reader.runTarget == nullptr || reader.runTarget->dry == nullptr || !reader.canSeek) {
    return code;
  }
  const ByteOverlay* written = reader.runTarget->dry->of(reader.identity);
  if (written == nullptr || written->empty()) return kNoFailure;
  for (int i = 0; i < got; ++i) {
    uint8_t byte;
    if (written->find(reader.offset + static_cast<uint64_t>(i), byte)) reader.buffer[i] = static_cast<char>(byte);
  }
  return kNoFailure;
}
