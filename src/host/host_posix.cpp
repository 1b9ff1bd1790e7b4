// The host's file calls, the same on Linux and in the browser (whose WASI layer has them too):
// each is the POSIX call of the same purpose.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_platform.h"

namespace {

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::regular;
  if (S_ISDIR(mode)) return FileType::directory;
  if (S_ISBLK(mode)) return FileType::blockDevice;
  if (S_ISLNK(mode)) return FileType::link;
  return FileType::other;
}

// What a stat call told, as the host tells a file; `result` as the call returned it.
int StatusFromNative(int result, const struct stat& native, FileStatus& status) {
  if (result == 0) {
    status.type = TypeOf(native.st_mode);
    status.size = static_cast<uint64_t>(native.st_size);
    status.device = static_cast<uint64_t>(native.st_dev);
    status.inode = static_cast<uint64_t>(native.st_ino);
  }
  return result;
}

}  // namespace

int OpenPath(const char* path, int flags, unsigned mode) { return open(path, flags, mode); }

int StatusOf(int descriptor, FileStatus& status) {
  struct stat native;
  return StatusFromNative(fstat(descriptor, &native), native, status);
}

int StatusAt(const char* path, FileStatus& status) {
  struct stat native;
  return StatusFromNative(stat(path, &native), native, status);
}

int LinkStatusAt(const char* path, FileStatus& status) {
  struct stat native;
  return StatusFromNative(lstat(path, &native), native, status);
}

ssize_t ReadNext(int descriptor, void* bytes, size_t count) { return read(descriptor, bytes, count); }

int64_t SeekTo(int descriptor, int64_t offset, int whence) { return lseek(descriptor, offset, whence); }

int DescriptorFlags(int descriptor) { return fcntl(descriptor, F_GETFL); }

bool DescriptorOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF; }

int FlushToStorage(int descriptor) { return fsync(descriptor); }

int RenamePath(const char* from, const char* to) { return rename(from, to); }

int RemovePath(const char* path) { return unlink(path); }

ssize_t LinkTarget(const char* path, char* target, size_t size) { return readlink(path, target, size); }

int AwaitRoom(int descriptor) {
  pollfd wanted = {descriptor, POLLOUT, 0};
  return poll(&wanted, 1, -1);
}
