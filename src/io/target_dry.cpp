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
  if (target.writesStick) {
    auto written = target.overlay.bytes.find(WriteOverlay::at(target.identity, target.position));
    if (written != target.overlay.bytes.end()) {
      byte = written->second;
      target.position += 1;
      return kNoFailure;
    }
  }
  return target.readFromFile(byte);
}

FailureCode FileAccess::writeByte(TargetFile& target, uint8_t byte) {
  // A stream open for reading only refuses the write in a real run as well.
  if (!Writable(target.descriptor)) return kInvalidHandle;
  // Where a write need not stick (a character device such as /dev/zero, a pipe), a later read
  // gets what the device gives, as in the real run.
  if (target.writesStick) target.overlay.bytes[WriteOverlay::at(target.identity, target.position)] = byte;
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
  const auto& written = reader.writer->overlay.bytes;
  auto at = written.lower_bound(WriteOverlay::at(reader.identity, reader.offset));
  auto end = written.lower_bound(WriteOverlay::at(reader.identity, reader.offset + static_cast<uint64_t>(got)));
  for (; at != end; ++at) reader.buffer[std::get<2>(at->first) - reader.offset] = static_cast<char>(at->second);
  return kNoFailure;
}
