// A file opened by the name a script gives it, and what the run needs to know of it.
#include "io/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "io/file_names.h"
#include "io/host_calls.h"
#include "io/host_errors.h"

FailureCode OpenNamed(const Text& name, OpenFor use, OpenedFile& file) {
  HostPath path;
  FailureCode code = ResolveName(name, path);
  if (code != kNoFailure) return code;
  int flags = (use == OpenFor::reading ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY;
  int opened = RetryInterrupted([&] { return ::open(path.bytes, flags); });
  if (opened < 0) return FailureFromErrno(errno, FileOperation::open);
  file = DescribeOpen(opened);
  return kNoFailure;
}

OpenedFile DescribeOpen(int descriptor) {
  OpenedFile file;
  file.descriptor = descriptor;
  struct stat status;
  if (RetryInterrupted([&] { return fstat(descriptor, &status); }) == 0) {
    file.regular = S_ISREG(status.st_mode);
    file.blockDevice = S_ISBLK(status.st_mode);
    file.size = static_cast<uint64_t>(status.st_size);
    file.identity = FileIdentity{status.st_dev, status.st_ino};
  }
  // Only what is neither asks the host: every FILENAME opens its file twice (the probe, then
  // the target), and a system call more on each shows in a script that switches often.
  file.canSeek = file.regular || file.blockDevice || lseek(descriptor, 0, SEEK_CUR) >= 0;
  return file;
}

void CloseOpened(OpenedFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file.descriptor = -1;
}
