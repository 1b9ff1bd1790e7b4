// Mapping of host error numbers onto the program's failure codes.
#include "io/host_errors.h"

#include <cerrno>

namespace {

// The codes that do not depend on the operation.
struct ErrnoFailure {
  int error;
  FailureCode code;
};

constexpr ErrnoFailure kErrnoFailures[] = {
    {ENOENT, kFileNotFound},     {ENOTDIR, kPathNotFound},    {ENAMETOOLONG, kPathNotFound}, {ELOOP, kPathNotFound},
    {EMFILE, kTooManyOpenFiles}, {ENFILE, kTooManyOpenFiles}, {EACCES, kAccessDenied},       {EPERM, kAccessDenied},
    {EISDIR, kAccessDenied},     {EBADF, kInvalidHandle},     {ETXTBSY, kSharingViolation},  {EBUSY, kSharingViolation},
    {EAGAIN, kSharingViolation}, {ENOSPC, kDiskWriteError},   {EDQUOT, kDiskWriteError},     {EFBIG, kDiskWriteError},
    {ENXIO, kDriveNotReady},     {ENODEV, kDriveNotReady},    {EINVAL, kInvalidCommand},     {ESPIPE, kSeekError},
};

// An I/O error is a fault of what the operation did with the device.
FailureCode IoFailure(FileOperation operation) {
  if (operation == FileOperation::read) return kReadFault;
  if (operation == FileOperation::open || operation == FileOperation::other) return kGeneralFailure;
  return kWriteFault;
}

}  // namespace

FailureCode FailureFromErrno(int error, FileOperation operation) {
  // A read-only file system refuses an open as access, and a write as the write protection.
  if (error == EROFS) return operation == FileOperation::open ? kAccessDenied : kWriteProtected;
  if (error == EIO) return IoFailure(operation);
  for (const ErrnoFailure& row : kErrnoFailures) {
    if (row.error == error) return row.code;
  }
  return kGeneralFailure;
}
