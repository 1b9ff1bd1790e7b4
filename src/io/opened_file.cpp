// A file opened by the name a script gives it, and what the run needs to know of it.
#include "io/opened_file.h"

#include <cerrno>

#include "host/host_calls.h"
#include "host/host_platform.h"
#include "io/file_names.h"
#include "io/host_errors.h"

FailureCode OpenNamed(const Text& name, OpenFor use, OpenedFile& file) {
  HostPath path;
  FailureCode code = ResolveName(name, path);
  if (code != kNoFailure) return code;
  int flags = (use == OpenFor::reading ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  int opened = RetryInterrupted([&] { return OpenPath(path.bytes, flags); });
  if (opened < 0) return FailureFromErrno(errno, FileOperation::open);
  file = DescribeOpen(opened);
  return kNoFailure;
}

OpenedFile DescribeOpen(int descriptor) {
  OpenedFile file;
  file.descriptor = descriptor;
  FileStatus status;
  if (RetryInterrupted([&] { return StatusOf(descriptor, status); }) == 0) {
    file.regular = status.type == FileType::regular;
    file.blockDevice = status.type == FileType::blockDevice;
    file.size = status.size;
    file.identity = FileIdentity{status.device, status.inode};
  }
  // Only what is neither asks the host: every FILENAME opens its file twice (the probe, then
  // the target), and a system call more on each shows in a script that switches often.
  file.canSeek = file.regular || file.blockDevice || SeekTo(descriptor, 0, SEEK_CUR) >= 0;
  return file;
}

void CloseOpened(OpenedFile& file) {
  if (file.descriptor >= 0) CloseFile(file.descriptor);
  file.descriptor = -1;
}
