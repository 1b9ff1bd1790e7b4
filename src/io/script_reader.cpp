// The script reader: hands the patch script over line by line through a 128-byte buffer.
#include "io/script_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_names.h"
#include "io/host_errors.h"

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kCtrlZ = 0x1A;

}  // namespace

FailureCode ScriptReader::open(const Text& name) {
  HostPath path;
  FailureCode code = ResolveName(name, path);
  if (code != kNoFailure) return code;
  int opened = ::open(path.bytes, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (opened < 0) return FailureFromErrno(errno, FileOperation::open);
  descriptor = opened;
  isOpen = true;
  position = 0;
  fill = 0;
  return kNoFailure;
}

FailureCode ScriptReader::peek(int& byte) {
  if (!isOpen) return kFileNotOpen;
  if (position == fill) {
    ssize_t got;
    do {
      got = ::read(descriptor, buffer, kScriptBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return FailureFromErrno(errno, FileOperation::read);
    position = 0;
    fill = static_cast<int>(got);
  }
  byte = position < fill ? static_cast<unsigned char>(buffer[position]) : -1;
  return kNoFailure;
}

FailureCode ScriptReader::atEnd(bool& end) {
  int byte;
  FailureCode code = peek(byte);
  end = byte < 0 || byte == kCtrlZ;
  return code;
}

FailureCode ScriptReader::readLine(Text& line) {
  line.length = 0;
  int byte;
  FailureCode code;
  while ((code = peek(byte)) == kNoFailure && byte >= 0) {
    if (byte == kCarriageReturn || byte == kCtrlZ || line.length == kTextCapacity) break;
    line.bytes[line.length++] = static_cast<char>(byte);
    ++position;
  }
  // Skip the rest of the line: up to and including its carriage return, and a line feed
  // right after it, also when the two arrive in different fills of the buffer.
  while (code == kNoFailure && byte >= 0 && byte != kCtrlZ) {
    ++position;
    if (byte == kCarriageReturn) {
      code = peek(byte);
      if (code == kNoFailure && byte == kLineFeed) ++position;
      break;
    }
    code = peek(byte);
  }
  return code;
}

FailureCode ScriptReader::close() {
  if (!isOpen) return kFileNotOpen;
  isOpen = false;
  if (::close(descriptor) != 0 && errno != EINTR) return FailureFromErrno(errno, FileOperation::close);
  return kNoFailure;
}
