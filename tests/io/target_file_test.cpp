// The target file on real files: the failure code of each refusal the host gives, one-byte
// access at and past the end, closed targets, and the probe.
#include "io/target_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/scratch_dir.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 1024; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

// A listening socket bound to a name in the directory, which no open can reach.
int BindSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

}  // namespace

TEST(TargetFile, OpenGivesTheCodeOfWhatTheHostRefuses) {
  ScratchDir dir;
  dir.write("FILE.BIN", "abc");
  dir.makeDir("DIR");
  ASSERT_EQ(symlink("LOOP", dir.at("LOOP").c_str()), 0);
  int sock = BindSocket(dir.at("SOCK"));
  ASSERT_GE(sock, 0);
  struct Case {
    std::string name;
    FailureCode code;
  };
  const Case cases[] = {
      {"FILE.BIN", kNoFailure},      {"MISSING.BIN", kFileNotFound}, {"NODIR/FILE.BIN", kPathNotFound},
      {"FILE.BIN/X", kPathNotFound},  // a file where a directory should be
      {"LOOP", kPathNotFound},        // a link that points at itself
      {"DIR", kAccessDenied},         // a directory cannot be opened for writing
      {"SOCK", kDriveNotReady},       // a socket cannot be opened by name
  };
  for (const auto& c : cases) {
    TargetFile target;
    EXPECT_EQ(target.open(Text::of(dir.at(c.name))), c.code) << c.name;
    EXPECT_EQ(target.isOpen(), c.code == kNoFailure) << c.name;
    if (target.isOpen()) {
      EXPECT_EQ(target.close(), kNoFailure);
    }
  }
  TargetFile drive;
  EXPECT_EQ(drive.open(Text::of("C:\\FILE.BIN")), kPathNotFound);
  close(sock);
}

TEST(TargetFile, ReadsAndWritesOneByteAtItsOwnPosition) {
  ScratchDir dir;
  dir.write("T.BIN", "abc");
  TargetFile target;
  ASSERT_EQ(target.open(Text::of(dir.at("T.BIN"))), kNoFailure);
  int64_t size = -1;
  EXPECT_EQ(target.size(size), kNoFailure);
  EXPECT_EQ(size, 3);
  uint8_t byte = 0;
  EXPECT_EQ(target.seek(1), kNoFailure);
  EXPECT_EQ(target.readByte(byte), kNoFailure);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(target.writeByte('X'), kNoFailure);  // the position moved past the byte read
  EXPECT_EQ(target.readByte(byte), kDiskReadError) << "the position is at the end";
  EXPECT_EQ(target.seek(-1), kNoFailure) << "far past the end, but a position is not tested";
  EXPECT_EQ(target.readByte(byte), kDiskReadError);
  EXPECT_EQ(target.close(), kNoFailure);
  EXPECT_EQ(dir.read("T.BIN"), "abX");
}

TEST(TargetFile, EveryOperationOnAClosedTargetIsFileNotOpen) {
  TargetFile target;
  uint8_t byte;
  int64_t size;
  EXPECT_EQ(target.size(size), kFileNotOpen);
  EXPECT_EQ(target.seek(0), kFileNotOpen);
  EXPECT_EQ(target.readByte(byte), kFileNotOpen);
  EXPECT_EQ(target.writeByte(0), kFileNotOpen);
  EXPECT_EQ(target.close(), kFileNotOpen);
}

TEST(TargetFile, AWriteThatNoDeviceStoresIsADiskWriteError) {
  TargetFile full;
  ASSERT_EQ(full.open(Text::of("/DEV/FULL")), kNoFailure);
  EXPECT_EQ(full.writeByte(1), kDiskWriteError);
  EXPECT_EQ(full.close(), kNoFailure);
}

TEST(TargetFile, TheEmptyNameIsStandardInputAndClosingLeavesItOpen) {
  TargetFile input;
  ASSERT_EQ(input.open(Text()), kNoFailure);
  EXPECT_TRUE(input.isOpen());
  EXPECT_EQ(input.close(), kNoFailure);
  EXPECT_FALSE(input.isOpen());
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST(FileCanOpen, IsTrueOnlyForWhatOpensForWritingAndLeavesNothingOpen) {
  ScratchDir dir;
  dir.write("FILE.BIN", "abc");
  dir.makeDir("DIR");
  int before = OpenDescriptors();
  EXPECT_TRUE(FileCanOpen(Text::of(dir.at("FILE.BIN"))));
  EXPECT_TRUE(FileCanOpen(Text()));
  EXPECT_FALSE(FileCanOpen(Text::of(dir.at("MISSING.BIN"))));
  EXPECT_FALSE(FileCanOpen(Text::of(dir.at("DIR"))));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(dir.read("FILE.BIN"), "abc");
}
