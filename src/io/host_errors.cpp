// Mapping of host error numbers onto the program's failure codes.
#include "io/host_errors.h"

#include <cerrno>

// Sorts an errno value into the program's failure codes with one switch; `operation` matters only
// for EROFS and EIO, and a number not listed gives kGeneralFailure.
FailureCode FailureFromErrno(int error, FileOperation operation) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    case EROFS:
      // Opening on a read-only file system is a refused access; past the open, the same error
      // means a write-protected disk.
      return operation == FileOperation::open ? kAccessDenied : kWriteProtected;
    case EBADF:
      return kInvalidHandle;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
      return kSharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    case ENXIO:
    case ENODEV:
      return kDriveNotReady;
    case EINVAL:
      return kInvalidCommand;
    case ESPIPE:
      return kSeekError;
    case EIO:
      if (operation == FileOperation::read) return kReadFault;
      if (operation == FileOperation::open || operation == FileOperation::other) return kGeneralFailure;
      // Left here are write, flush and close: fsync or close may be the first to report a failed
      // delayed write.
      return kWriteFault;
    default:
      return kGeneralFailure;
  }
}
