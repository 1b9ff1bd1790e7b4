// A script that the test feeds line by line, so that it can act between two lines of a run.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/scratch_dir.h"

// ZEMBRIX.PAT as a named pipe. The test holds it open for reading and writing, so its writes
// never meet a pipe without a reader; finish() is the script's end.
class FedScript {
 public:
  explicit FedScript(const ScratchDir& dir) {
    std::string path = dir.at("ZEMBRIX.PAT");
    mkfifo(path.c_str(), 0666);
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~FedScript() { finish(); }
  FedScript(const FedScript&) = delete;
  FedScript& operator=(const FedScript&) = delete;

  void feed(const std::string& bytes) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    EXPECT_EQ(n, static_cast<ssize_t>(bytes.size()));
  }
  void finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};
