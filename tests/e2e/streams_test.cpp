// End-to-end: targets that are no files. A named target is read and written at its own
// position, so a FIFO or a terminal fails its first byte access instead of waiting for data;
// standard input on a terminal is refused the same way. Pipes and files on standard input
// (commands_test.cpp) keep working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "support/terminal.h"
#include "support/zembrix_run.h"

namespace {

const std::string kSeekErrorAtRead = "Runtime error 156 at 0003:0020.\n";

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

// The kernel puts every write of a descriptor opened with O_APPEND at the end, whatever the
// position: such a standard input must refuse its first write, not append the byte and report
// success. Reads still work, and the caller's descriptor keeps its flags.
TEST(Streams, StandardInputOpenForAppendingRefusesItsFirstWriteAndAppendsNothing) {
  for (const char* program : {kZembrix, kCheck}) {
    ScratchDir dir;
    const std::string bytes(64, 'A');
    dir.write("T.BIN", bytes);
    dir.write("ZEMBRIX.PAT", Lines({"FILENAME=", "FILESIZE=64", "PATCHBYTE=1 CHANGE 42 TO 43",
                                    "PATCHBYTE=0 CHANGE 41 TO 42", "PATCHBYTE=2 CHANGE 41 TO 42"}));
    int fd = open(dir.at("T.BIN").c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(fd, 0);
    RunOptions options;
    options.inputDescriptor = fd;
    RunResult r = RunProgram(program, dir.path(), options);
    EXPECT_EQ(r.err, "Patching \nFilesize check OK!\nError in PATCHBYTE, Old byte does not MATCH in line 3\n")
        << program;
    EXPECT_EQ(r.out, "Runtime error 005 at 0003:0040.\n") << program;
    EXPECT_EQ(r.status, 5) << program;
    EXPECT_EQ(dir.read("T.BIN"), bytes) << program << ": nothing appended, nothing changed";
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0) << program << ": the caller's flags are left alone";
    close(fd);
  }
}

// Standard input that cannot seek (a pipe) has no position to miss: a write stays a write.
TEST(Streams, StandardInputOnAPipeOpenForAppendingStillTakesItsWrite) {
  ScratchDir dir;
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=", "PATCHBYTE=0 CHANGE 41 TO 42"}));
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "A", 1), 1);
  close(ends[1]);
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_APPEND);
  RunOptions options;
  options.inputDescriptor = ends[0];
  RunResult r = RunProgram(kZembrix, dir.path(), options);
  close(ends[0]);
  // The read end of a pipe takes no write: the failure is the stream's own, as before.
  EXPECT_EQ(r.out, "Runtime error 006 at 0003:0040.\n");
  EXPECT_EQ(r.status, 6);
}

// Another program may hand over standard error and standard output as non-blocking pipes: a
// slow reader must still get every line whole, the verdict last, and every byte of what the
// companions print on standard output.
TEST(Streams, NonBlockingOutputLosesNoLine) {
  RunOptions slow;
  slow.nonBlockingOutput = true;
  slow.readDelayMs = 300;
  {
    ScratchDir dir;
    std::string script;
    for (int i = 0; i < 3000; ++i) script += "X\r\n";
    dir.write("ZEMBRIX.PAT", script);
    RunResult r = RunProgram(kZembrix, dir.path(), slow);
    std::string expected;
    for (int i = 1; i <= 3000; ++i) expected += "Illegal command line " + std::to_string(i) + "! Ignored.\n";
    EXPECT_EQ(r.err, expected + "3000 Error(s) occurred!\nPatching may be incorrect!\n");
    EXPECT_EQ(r.status, 0);
  }
  {
    ScratchDir dir;
    std::string target = PatternBytes(8192, 5);
    std::string script = "FILENAME=T.BIN\r\n";
    std::string listed;
    for (int i = 0; i < 8192; ++i) {
      unsigned char old = static_cast<unsigned char>(target[i]);
      unsigned char now = static_cast<unsigned char>(old ^ 0xFF);
      char line[80];
      std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE %02X TO %02X\r\n", i, old, now);
      script += line;
      std::snprintf(line, sizeof line, "T.BIN\t%08X\t%02X\t%02X\n", i, old, now);
      listed += line;
    }
    dir.write("T.BIN", target);
    dir.write("ZEMBRIX.PAT", script);
    RunOptions options = slow;
    options.args = {"--changes"};
    RunResult r = RunProgram(kCheck, dir.path(), options);
    EXPECT_EQ(r.out, listed);
    EXPECT_EQ(r.err, "Patching T.BIN\n0 Error(s) occurred!\nFile patched successfully\n");
    EXPECT_EQ(r.status, 0);
    dir.write("NEW.BIN", std::string(target.size(), '\0'));
    options.args = {"T.BIN", "NEW.BIN"};
    r = RunProgram(kDiff, dir.path(), options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(r.out.size(), size_t{65536});
    long nonZero = std::count_if(target.begin(), target.end(), [](char c) { return c != 0; });
    std::string tail = "; " + std::to_string(nonZero) + " byte(s) changed\r\n";
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  }
}
