// End-to-end: the break key (SIGINT) takes effect only after console output, and the width
// rule of a terminal console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/zembrix_run.h"

namespace {

// The script is a named pipe that the test feeds line by line. The test holds it open for
// reading and writing, so its writes never meet a pipe without a reader.
class FedScript {
 public:
  explicit FedScript(const ScratchDir& dir) {
    std::string path = dir.at("ZEMBRIX.PAT");
    mkfifo(path.c_str(), 0666);
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~FedScript() { finish(); }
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

// Waits until the program sleeps in a read of its script, so that a press sent now comes after
// everything it has shown so far has been looked at.
bool WaitUntilReading(int pid) {
  for (int i = 0; i < 2000; ++i) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    if (syscall >> number && number == SYS_read) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void PressBreak(const Running& run) {
  ASSERT_TRUE(WaitUntilReading(run.pid));
  kill(run.pid, SIGINT);
}

}  // namespace

TEST(BreakKey, TakesEffectAfterTheNextConsoleLine) {
  ScratchDir dir;
  FedScript script(dir);
  Running run = StartProgram(kZembrix, dir.path());
  script.feed("LINE ONE\r\n");
  ASSERT_TRUE(ReadUntil(run, "Illegal command line 1! Ignored.\n"));
  PressBreak(run);
  script.feed("LINE TWO\r\n");
  RunResult r = Finish(run);
  EXPECT_EQ(r.err, "Illegal command line 1! Ignored.\nIllegal command line 2! Ignored.\n^C\n");
  EXPECT_EQ(r.status, 255);
}

TEST(BreakKey, SilentPatchLinesGoOnUntilAMessage) {
  ScratchDir dir;
  dir.write("T.BIN", "ab");
  FedScript script(dir);
  Running run = StartProgram(kZembrix, dir.path());
  script.feed("FILENAME=T.BIN\r\n");
  ASSERT_TRUE(ReadUntil(run, "Patching T.BIN\n"));
  PressBreak(run);
  script.feed("PATCHBYTE=0 CHANGE 61 TO 41\r\nPATCHBYTE=1 CHANGE 62 TO 42\r\nX\r\nPATCHBYTE=1 CHANGE 42 TO 00\r\n");
  RunResult r = Finish(run);
  EXPECT_EQ(r.err, "Patching T.BIN\nIllegal command line 4! Ignored.\n^C\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(dir.read("T.BIN"), "AB");
}

TEST(BreakKey, StopsALongLineAfterItsFirst128Glyphs) {
  ScratchDir dir;
  FedScript script(dir);
  Running run = StartProgram(kZembrix, dir.path());
  script.feed("X\r\n");
  ASSERT_TRUE(ReadUntil(run, "Illegal command line 1! Ignored.\n"));
  PressBreak(run);
  script.feed("FILENAME=" + std::string(200, 'Q') + "\r\n");
  RunResult r = Finish(run);
  EXPECT_EQ(r.err, "Illegal command line 1! Ignored.\n" + std::string(128, 'Q') + "^C\n");
  EXPECT_EQ(r.status, 255);
}

TEST(BreakKey, PressedNearTheEndStopsAfterTheCountLine) {
  ScratchDir dir;
  FedScript script(dir);
  Running run = StartProgram(kZembrix, dir.path());
  script.feed(";only a comment\r\nX\r\n");
  ASSERT_TRUE(ReadUntil(run, "Illegal command line 2! Ignored.\n"));
  PressBreak(run);
  script.finish();
  RunResult r = Finish(run);
  EXPECT_EQ(r.err, "Illegal command line 2! Ignored.\n1 Error(s) occurred!\n^C\n");
  EXPECT_EQ(r.status, 255);
}

TEST(Console, ALineThatFillsTheTerminalRowIsFollowedByAnEmptyRow) {
  ScratchDir dir;
  // "Illegal command line 1! Ignored." is 32 glyphs wide.
  dir.write("ZEMBRIX.PAT", "X\r\n");
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 32;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(kZembrix, kZembrix, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char chunk[512];
  ssize_t n;
  while ((n = read(master, chunk, sizeof chunk)) > 0) screen.append(chunk, static_cast<size_t>(n));
  close(master);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // The terminal turns each line feed into a carriage return and a line feed.
  EXPECT_EQ(screen, "Illegal command line 1! Ignored.\r\n\r\n1 Error(s) occurred!\r\nPatching may be incorrect!\r\n");
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}
