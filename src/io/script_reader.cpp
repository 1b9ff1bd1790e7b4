// The script reader: hands the patch script over line by line through a 128-byte buffer.
#include "io/script_reader.h"

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"
#include "host/host_platform.h"
#include "io/host_errors.h"

FailureCode ScriptReader::open(const Text& name) {
  OpenedFile opened;
  FailureCode code = OpenNamed(name, OpenFor::reading, opened);
  if (code != kNoFailure) return code;
  descriptor = opened.descriptor;
  position = 0;
  fill = 0;
  canSeek = opened.canSeek;
  offset = 0;
  sized = opened.regular;
  sizeAtOpen = opened.size;
  identity = opened.identity;
  if (opened.regular && opened.size >= kScriptBufferSize) mapping.map(descriptor, opened.size, false, false);
  return kNoFailure;
}

FailureCode ScriptReader::readFromFile(int& got) {
  // The copy is taken at the moment a read would be, so a script that patches itself sees
  // exactly the bytes it would see through a read.
  if (mapping.copy(offset, buffer, kScriptBufferSize)) {
    got = kScriptBufferSize;
    return kNoFailure;
  }
  ssize_t read = RetryInterrupted([&] {
    return canSeek ? ReadAt(descriptor, buffer, kScriptBufferSize, offset)
                   : ReadNext(descriptor, buffer, kScriptBufferSize);
  });
  got = 0;
  if (read < 0) return FailureFromErrno(errno, FileOperation::read);
  got = static_cast<int>(read);
  return kNoFailure;
}

// The buffer is exhausted: one read request of up to 128 bytes, then the next byte.
FailureCode ScriptReader::refill(int& byte) {
  byte = -1;
  if (!isOpen()) return kFileNotOpen;
  int got = 0;
  FailureCode code = FileAccess::fillScript(*this, got);
  if (code != kNoFailure) return code;
  uint64_t end = offset + static_cast<uint64_t>(got);
  // Every 64 KiB read, the host hears how far the run has got.
  if ((offset ^ end) >> 16 != 0) NoteScriptRead(descriptor, end);
  offset = end;
  position = 0;
  fill = got;
  if (fill > 0) byte = static_cast<unsigned char>(buffer[0]);
  return kNoFailure;
}

FailureCode ScriptReader::atEnd(bool& end) {
  int byte = -1;
  FailureCode code = peek(byte);
  end = byte < 0 || byte == kCtrlZ;
  ctrlZSeen = byte == kCtrlZ;
  return code;
}

// The index of the first carriage return or Ctrl-Z in buffer[from, to), or `to`.
int ScriptReader::scanToLineEnd(int from, int to) const {
  const char* start = buffer + from;
  size_t length = static_cast<size_t>(to - from);
  const void* end = std::memchr(start, kCarriageReturn, length);
  if (end != nullptr) length = static_cast<size_t>(static_cast<const char*>(end) - start);
  const void* ctrlZ = std::memchr(start, kCtrlZ, length);
  if (ctrlZ != nullptr) length = static_cast<size_t>(static_cast<const char*>(ctrlZ) - start);
  return from + static_cast<int>(length);
}

FailureCode ScriptReader::readLine(Text& line) {
  line.length = 0;
  int byte = -1;
  FailureCode code;
  // Copy whole runs of the buffer up to the line end, the 255th byte or the buffer's end.
  while ((code = peek(byte)) == kNoFailure && byte >= 0) {
    int room = kLineLimit - line.length;
    if (byte == kCarriageReturn || byte == kCtrlZ || room == 0) break;
    int stop = scanToLineEnd(position, position + room < fill ? position + room : fill);
    std::memcpy(line.bytes + line.length, buffer + position, static_cast<size_t>(stop - position));
    line.length = static_cast<uint8_t>(line.length + (stop - position));
    position = stop;
  }
  lineCut = code == kNoFailure && line.length == kLineLimit && byte >= 0 && byte != kCarriageReturn && byte != kCtrlZ;
  return code == kNoFailure ? skipRestOfLine(byte) : code;
}

// Up to and including the line's carriage return, and a line feed right after it, also when the
// two arrive in different fills of the buffer; `byte` is the next one, already peeked.
FailureCode ScriptReader::skipRestOfLine(int byte) {
  FailureCode code = kNoFailure;
  while (code == kNoFailure && byte >= 0 && byte != kCtrlZ) {
    if (byte == kCarriageReturn) {
      ++position;
      code = peek(byte);
      if (code == kNoFailure && byte == kLineFeed) ++position;
      break;
    }
    position = scanToLineEnd(position, fill);
    code = peek(byte);
  }
  return code;
}

FailureCode ScriptReader::close() {
  if (!isOpen()) return kFileNotOpen;
  // A script cut short within its last mapped page gave zeros instead of its end.
  FailureCode code = mapping.shrunk(descriptor) ? kReadFault : kNoFailure;
  mapping.unmap();
  int closing = descriptor;
  descriptor = -1;
  position = 0;
  fill = 0;
  if (code != kNoFailure) {
    CloseFile(closing);
    return code;
  }
  if (CloseFile(closing) != 0 && errno != EINTR) return FailureFromErrno(errno, FileOperation::close);
  return kNoFailure;
}
