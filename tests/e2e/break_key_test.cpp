// End-to-end: the break key (SIGINT) takes effect only after console output, a press shows
// nothing by itself on a terminal, which gets its settings back on every end, and the width
// rule of a terminal console.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/fed_script.h"
#include "support/zembrix_run.h"

namespace {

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

namespace {

// The program on a new pseudo-terminal that is its controlling terminal, all three standard
// descriptors on it: in the terminal's foreground, as typed at a shell, or in a process group
// of its own, as a run started with &.
struct OnTerminal {
  pid_t pid = -1;     // the program
  pid_t leader = -1;  // the session leader to wait for: the program itself in the foreground
  int master = -1;
  int slave = -1;
  termios before = {};
  std::string screen;
};

[[noreturn]] void ExecOnTerminal(const std::string& dir) {
  rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (chdir(dir.c_str()) != 0) _exit(126);
  execl(kZembrix, kZembrix, static_cast<char*>(nullptr));
  _exit(127);
}

OnTerminal StartOnTerminal(const std::string& dir, bool background) {
  OnTerminal run;
  if (openpty(&run.master, &run.slave, nullptr, nullptr, nullptr) != 0) return run;
  tcgetattr(run.slave, &run.before);
  int pidPipe[2];
  if (pipe(pidPipe) != 0) return run;
  run.leader = fork();
  if (run.leader == 0) {
    setsid();
    ioctl(run.slave, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(run.slave, fd);
    // Nothing of the test's stays open here, such as the script's FIFO, which would never end.
    for (int fd = 3; fd < 1024; ++fd) {
      if (fd != pidPipe[1]) close(fd);
    }
    if (!background) ExecOnTerminal(dir);
    pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      ExecOnTerminal(dir);
    }
    ssize_t sent = write(pidPipe[1], &program, sizeof program);
    (void)sent;
    // A run in the background that touched the terminal would be stopped by SIGTTOU.
    int wstatus = 0;
    waitpid(program, &wstatus, WUNTRACED);
    if (WIFSTOPPED(wstatus)) {
      kill(program, SIGKILL);
      _exit(99);
    }
    _exit(WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus));
  }
  run.pid = run.leader;
  if (background && read(pidPipe[0], &run.pid, sizeof run.pid) != sizeof run.pid) run.pid = -1;
  close(pidPipe[0]);
  close(pidPipe[1]);
  return run;
}

bool ScreenShows(OnTerminal& run, const std::string& needle) {
  for (int i = 0; i < 400 && run.screen.find(needle) == std::string::npos; ++i) {
    pollfd p{run.master, POLLIN, 0};
    if (poll(&p, 1, 25) <= 0) continue;
    char chunk[512];
    ssize_t n = read(run.master, chunk, sizeof chunk);
    if (n > 0) run.screen.append(chunk, static_cast<size_t>(n));
  }
  return run.screen.find(needle) != std::string::npos;
}

// Waits for the end and reads the rest of the screen; the wait status of the leader.
int FinishOnTerminal(OnTerminal& run) {
  int wstatus = 0;
  waitpid(run.leader, &wstatus, 0);
  // The test holds the terminal open too, so the screen never ends: what is there is all.
  pollfd p{run.master, POLLIN, 0};
  char chunk[512];
  ssize_t n;
  while (poll(&p, 1, 100) > 0 && (n = read(run.master, chunk, sizeof chunk)) > 0) {
    run.screen.append(chunk, static_cast<size_t>(n));
  }
  return wstatus;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios SettingsOf(int fd) {
  termios now = {};
  tcgetattr(fd, &now);
  return now;
}

}  // namespace

TEST(BreakKey, APressShowsNoCaretUntilTheProgramActsAndTheTerminalIsGivenBack) {
  ScratchDir dir;
  FedScript script(dir);
  OnTerminal run = StartOnTerminal(dir.path(), false);
  ASSERT_GE(run.pid, 0) << "no pseudo-terminal";
  ASSERT_NE(run.before.c_lflag & ECHOCTL, 0u);
  script.feed("X\r\n");
  ASSERT_TRUE(ScreenShows(run, "Illegal command line 1! Ignored.\r\n"));
  ASSERT_TRUE(WaitUntilReading(run.pid));
  EXPECT_EQ(SettingsOf(run.slave).c_lflag & ECHOCTL, 0u) << "cleared while the run is on";
  ASSERT_EQ(write(run.master, "\x03", 1), 1);  // the interrupt key, typed
  ASSERT_TRUE(ScreenShows(run, "\x03"));
  script.feed("Y\r\n");
  int wstatus = FinishOnTerminal(run);
  EXPECT_EQ(run.screen, "Illegal command line 1! Ignored.\r\n\x03Illegal command line 2! Ignored.\r\n^C\r\n");
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 255);
  EXPECT_TRUE(SameSettings(SettingsOf(run.slave), run.before));
}

TEST(BreakKey, TheTerminalIsGivenBackOnEveryEnd) {
  struct Case {
    const char* what;
    std::string script;
    int status;
  };
  const Case cases[] = {
      {"a normal end", "X\r\n", 0},
      {"a failure stop", "FILENAME=T.BIN\r\nPATCHBYTE=9 CHANGE 00 TO 01\r\n", 100},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", "t");
    dir.write("ZEMBRIX.PAT", c.script);
    OnTerminal run = StartOnTerminal(dir.path(), false);
    ASSERT_GE(run.pid, 0) << "no pseudo-terminal";
    int wstatus = FinishOnTerminal(run);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == c.status) << c.what;
    EXPECT_TRUE(SameSettings(SettingsOf(run.slave), run.before)) << c.what;
  }
  // Every catchable signal whose default ends the program gives the terminal back first, and
  // the program still dies of it: a few of each kind, crashes and a real-time one included.
  for (int signal :
       {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF, SIGRTMIN + 2, SIGSEGV, SIGBUS, SIGABRT, SIGFPE}) {
    ScratchDir dir;
    FedScript script(dir);
    OnTerminal run = StartOnTerminal(dir.path(), false);
    ASSERT_GE(run.pid, 0) << "no pseudo-terminal";
    ASSERT_TRUE(WaitUntilReading(run.pid));
    kill(run.pid, signal);
    int wstatus = FinishOnTerminal(run);
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << "dies of signal " << signal;
    EXPECT_TRUE(SameSettings(SettingsOf(run.slave), run.before)) << "signal " << signal;
  }
}

TEST(BreakKey, ARunInTheBackgroundLeavesTheTerminalAlone) {
  ScratchDir dir;
  FedScript script(dir);
  OnTerminal run = StartOnTerminal(dir.path(), true);
  ASSERT_GE(run.pid, 0) << "no pseudo-terminal";
  script.feed("X\r\n");
  ASSERT_TRUE(ScreenShows(run, "Illegal command line 1! Ignored.\r\n"));
  EXPECT_TRUE(SameSettings(SettingsOf(run.slave), run.before)) << "changed while the run is on";
  script.finish();
  int wstatus = FinishOnTerminal(run);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus << " (99: stopped)";
  EXPECT_EQ(run.screen, "Illegal command line 1! Ignored.\r\n1 Error(s) occurred!\r\nPatching may be incorrect!\r\n");
}
