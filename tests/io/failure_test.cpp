// The failure report's exact form, the host error mapping and the exit status of the stop.
#include "io/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/host_errors.h"

namespace {

std::string Report(FailureCode code, Location location) {
  char out[kFailureReportSize];
  return std::string(out, FailureReport(code, location, out));
}

}  // namespace

TEST(FailureReport, HasThreeDigitsAndTheLocation) {
  EXPECT_EQ(Report(2, Location::scriptOpen), "Runtime error 002 at 0001:0010.\n");
  EXPECT_EQ(Report(100, Location::patchRead), "Runtime error 100 at 0003:0020.\n");
  EXPECT_EQ(Report(162, Location::probeClose), "Runtime error 162 at 0004:0010.\n");
  EXPECT_EQ(Report(0x1FF, Location::patchWrite), "Runtime error 255 at 0003:0040.\n");
}

TEST(FailureFromErrno, MapsHostErrorsOntoCodes) {
  struct Case {
    int error;
    FileOperation operation;
    FailureCode code;
  };
  const Case cases[] = {
      {ENOENT, FileOperation::open, 2},    {ENOTDIR, FileOperation::open, 3},   {ENAMETOOLONG, FileOperation::open, 3},
      {ELOOP, FileOperation::open, 3},     {EMFILE, FileOperation::open, 4},    {ENFILE, FileOperation::open, 4},
      {EACCES, FileOperation::open, 5},    {EPERM, FileOperation::open, 5},     {EISDIR, FileOperation::open, 5},
      {EROFS, FileOperation::open, 5},     {EROFS, FileOperation::write, 150},  {EBADF, FileOperation::read, 6},
      {ETXTBSY, FileOperation::open, 32},  {EBUSY, FileOperation::open, 32},    {EAGAIN, FileOperation::open, 32},
      {ENOSPC, FileOperation::write, 101}, {EDQUOT, FileOperation::write, 101}, {EFBIG, FileOperation::write, 101},
      {ENXIO, FileOperation::open, 152},   {ENODEV, FileOperation::open, 152},  {EINVAL, FileOperation::read, 153},
      {ESPIPE, FileOperation::read, 156},  {EIO, FileOperation::write, 160},    {EIO, FileOperation::flush, 160},
      {EIO, FileOperation::read, 161},     {ENOMEM, FileOperation::read, 162},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureFromErrno(c.error, c.operation), c.code) << c.error;
}

TEST(FailureStopDeathTest, WritesTheReportToStandardOutputAndExitsWithTheCode) {
  char name[] = "/tmp/zembrix-report-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  EXPECT_EXIT(
      {
        dup2(fd, 1);
        failureStop(kDiskReadError, Location::patchRead);
      },
      ::testing::ExitedWithCode(100), "");
  char buffer[64] = {};
  ssize_t n = pread(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "Runtime error 100 at 0003:0020.\n");
  close(fd);
  unlink(name);
}
