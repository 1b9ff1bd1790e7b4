// End-to-end: targets that are no files. A named target is read and written at its own
// position, so a FIFO or a terminal fails its first byte access instead of waiting for data;
// standard input on a terminal is refused the same way. Pipes and files on standard input
// (commands_test.cpp) keep working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/zembrix_run.h"

namespace {

const std::string kSeekErrorAtRead = "Runtime error 156 at 0003:0020.\n";

// A pseudo-terminal pair; the test reads what reached the screen from the master side.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slaveName;

  Terminal() {
    char name[64];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slaveName = name;
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Whatever the terminal has shown so far, without waiting.
  std::string screen() const {
    std::string bytes;
    char chunk[256];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
      ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
  }
};

}  // namespace

TEST(Streams, ANamedFifoFailsItsFirstByteAccessInsteadOfWaiting) {
  for (const char* program : {kZembrix, kCheck}) {
    ScratchDir dir;
    ASSERT_EQ(mkfifo(dir.at("FIFO").c_str(), 0666), 0);
    dir.write("ZEMBRIX.PAT", Lines({"FILENAME=FIFO", "PATCHBYTE=0 CHANGE 41 TO 42", "X"}));
    RunResult r = RunProgram(program, dir.path());
    EXPECT_EQ(r.err, "Patching FIFO\n") << program;
    EXPECT_EQ(r.out, kSeekErrorAtRead) << program;
    EXPECT_EQ(r.status, 156) << program;
  }
}

TEST(Streams, ANamedTerminalIsNeitherReadNorWritten) {
  Terminal terminal;
  ASSERT_GE(terminal.master, 0) << "no pseudo-terminal";
  // The slave's name, upper-cased as every script line is, is still found.
  std::string name = UpperOf(terminal.slaveName);
  for (const char* program : {kZembrix, kCheck}) {
    ScratchDir dir;
    ASSERT_EQ(write(terminal.master, "A", 1), 1);  // a key typed ahead must not be read
    dir.write("ZEMBRIX.PAT", Lines({"FILENAME=" + name, "PATCHBYTE=0 CHANGE 41 TO 1B"}));
    RunResult r = RunProgram(program, dir.path());
    EXPECT_EQ(r.err, "Patching " + name + "\n") << program;
    EXPECT_EQ(r.out, kSeekErrorAtRead) << program;
    EXPECT_EQ(r.status, 156) << program;
    EXPECT_EQ(terminal.screen().find('\x1b'), std::string::npos) << program << ": a raw byte reached the screen";
    tcflush(terminal.slave, TCIFLUSH);
  }
}

TEST(Streams, StandardInputOnATerminalIsRefusedAtTheFirstByte) {
  Terminal terminal;
  ASSERT_GE(terminal.master, 0) << "no pseudo-terminal";
  for (const char* program : {kZembrix, kCheck}) {
    ScratchDir dir;
    dir.write("ZEMBRIX.PAT", Lines({"FILENAME=", "FILESIZE=0", "PATCHBYTE=0 CHANGE 00 TO 1B"}));
    RunOptions options;
    options.inputDescriptor = terminal.slave;
    RunResult r = RunProgram(program, dir.path(), options);
    EXPECT_EQ(r.err, "Patching \nFilesize check OK!\n") << program;
    EXPECT_EQ(r.out, kSeekErrorAtRead) << program;
    EXPECT_EQ(r.status, 156) << program;
    EXPECT_EQ(terminal.screen(), "") << program;
  }
}
