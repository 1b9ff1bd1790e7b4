// The failure report's exact form, the host error mapping and the exit status of the stop.
#include "io/failure.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "io/host_errors.h"

namespace {

std::string Report(FailureCode code, Location location) { return std::string(FailureReport(code, location).view()); }

}  // namespace

TEST(FailureReport, HasThreeDigitsAndTheLocation) {
  EXPECT_EQ(Report(2, Location::scriptOpen), "Runtime error 002 at 0001:0010.\n");
  EXPECT_EQ(Report(100, Location::patchRead), "Runtime error 100 at 0003:0020.\n");
  EXPECT_EQ(Report(162, Location::probeClose), "Runtime error 162 at 0004:0010.\n");
  EXPECT_EQ(Report(0x1FF, Location::patchWrite), "Runtime error 255 at 0003:0040.\n");
}

TEST(FailureFromErrno, GivesTheCodeThatTheOperationMeans) {
  // Where the same host error means different things for different operations; the codes
  // that do not depend on the operation are checked on real files (target_file_test.cpp) and
  // real faults (tests/e2e/fault_test.cpp).
  struct Case {
    int error;
    FileOperation operation;
    FailureCode code;
  };
  const Case cases[] = {
      {EROFS, FileOperation::open, kAccessDenied},    {EROFS, FileOperation::write, kWriteProtected},
      {EROFS, FileOperation::flush, kWriteProtected}, {EIO, FileOperation::read, kReadFault},
      {EIO, FileOperation::write, kWriteFault},       {EIO, FileOperation::flush, kWriteFault},
      {EIO, FileOperation::close, kWriteFault},       {EIO, FileOperation::open, kGeneralFailure},
      {ENOMEM, FileOperation::read, kGeneralFailure}, {EOVERFLOW, FileOperation::open, kGeneralFailure},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureFromErrno(c.error, c.operation), c.code) << c.error << " in operation " << int(c.operation);
  }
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
