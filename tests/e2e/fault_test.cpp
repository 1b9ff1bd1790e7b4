// End-to-end: real faults of the host, real limits, no mocks. Each must end in a clean
// message or the failure stop, never a crash, and never with a byte out of place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/zembrix_run.h"

namespace {

std::string Hex(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

TEST(Faults, AWriteTheDeviceRefusesStopsWithCode101) {
  ScratchDir dir;
  RunResult r = RunScript(dir, Lines({"FILENAME=/DEV/FULL", "PATCHBYTE=0 CHANGE 00 TO 01", "x"}));
  EXPECT_EQ(r.err, "Patching /DEV/FULL\n");
  EXPECT_EQ(r.out, "Runtime error 101 at 0003:0040.\n");
  EXPECT_EQ(r.status, 101);
}

TEST(Faults, ARunningExecutableIsNotFound) {
  ScratchDir dir;
  std::string program = "/bin/sleep";
  dir.write("RUNNING.BIN", ScratchDir::Slurp(program), 0755);
  pid_t pid = fork();
  if (pid == 0) {
    execl(dir.at("RUNNING.BIN").c_str(), "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the copy really runs: then opening it for writing fails with ETXTBSY. On a
  // loaded machine (the sanitizers' run, many tests at once) that can take more than a second.
  bool running = false;
  for (int i = 0; i < 2000 && !running; ++i) {
    int fd = open(dir.at("RUNNING.BIN").c_str(), O_RDWR);
    running = fd < 0 && errno == ETXTBSY;
    if (fd >= 0) close(fd);
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!running) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  ASSERT_TRUE(running) << "the copy of " << program << " never ran";
  RunResult r = RunScript(dir, Lines({"FILENAME=RUNNING.BIN", "PATCHBYTE=0 CHANGE 7F TO 00"}));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(r.err,
            "RUNNING.BIN not found or is write protected in line 1\nNo file open, can't process line 2\n" + Verdict(2));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("RUNNING.BIN"), ScratchDir::Slurp(program));
}

TEST(Faults, ClosedStandardDescriptorsNeverLetTheReportIntoATarget) {
  ScratchDir dir;
  dir.write("T.BIN", "abcd");
  std::string script = Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "PATCHBYTE=4 CHANGE 00 TO 01"});
  dir.write("ZEMBRIX.PAT", script);
  RunResult r = RunProgram(kZembrix, dir.path(), {.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" <&- >&- 2>&-"}});
  EXPECT_EQ(r.status, 100);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("T.BIN"), "Abcd");
  EXPECT_EQ(dir.read("ZEMBRIX.PAT"), script);
}

TEST(Faults, TooFewDescriptorsGiveACleanMessage) {
  if (ToolWrapsEveryRun())
    GTEST_SKIP() << "the tool that runs the program needs descriptors of its own under the limit";
  ScratchDir dir;
  dir.write("T.BIN", "abcd");
  std::string script = Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41"});
  // With three descriptors the script cannot even be probed; with four it opens, and the
  // target's probe finds no descriptor left. A dynamically linked build (the sanitizers')
  // needs a descriptor for its loader before the program runs, so it starts with four.
  RunResult r;
  if (ZEMBRIX_LINKED_STATIC) {
    r = RunScript(dir, script, {.wrapper = {"prlimit", "--nofile=3", "--"}});
    EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
    EXPECT_EQ(r.status, 0);
  }
  r = RunScript(dir, script, {.wrapper = {"prlimit", "--nofile=4", "--"}});
  EXPECT_EQ(r.err,
            "T.BIN not found or is write protected in line 1\nNo file open, can't process line 2\n" + Verdict(2));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("T.BIN"), "abcd");
  r = RunScript(dir, script, {.wrapper = {"prlimit", "--nofile=5", "--"}});
  EXPECT_EQ(r.err, "Patching T.BIN\n" + Verdict(0));
  EXPECT_EQ(dir.read("T.BIN"), "Abcd");
}

TEST(Faults, EscapeSequencesAndHighBytesReachTheConsoleOnlyAsGlyphs) {
  ScratchDir dir;
  std::string hostile =
      "\x1b]0;title\x07\x1b[2J\x1b[31m\x9b"
      "31m\x8d\x90\x9d\x9c\x7f\x08\x08\x0c\x0b\x00\xe4\xff";
  RunResult r = RunScript(dir, Lines({"FILENAME=" + hostile, "FILESIZE=" + hostile, "PATCHBYTE=" + hostile}));
  ASSERT_EQ(r.status, 0);
  for (size_t i = 0; i < r.err.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(r.err[i]);
    EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "control byte " << int(c) << " at " << i;
    // A C1 control would be C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < r.err.size()) {
      EXPECT_GE(static_cast<unsigned char>(r.err[i + 1]), 0xA0) << "at " << i;
    }
  }
  EXPECT_EQ(r.err.rfind("\u2190]0;TITLE\u2022\u2190[2J\u2190[31M\u00A231M", 0), 0u);
}

TEST(Faults, AKillAtAnyMomentLeavesExactlyAPrefixOfThePatches) {
  if (ToolWrapsEveryRun()) {
    GTEST_SKIP() << "the kills fall within a whole run's time, much of which the tool that runs the program spends "
                    "starting, so too few may cut the program off part-way";
  }
  const size_t size = 1 << 16;
  const size_t lines = 60000;
  std::string original = PatternBytes(size, 11);
  std::mt19937 random(2026);
  std::vector<unsigned> offsets(size);
  for (unsigned i = 0; i < size; ++i) offsets[i] = i;
  std::shuffle(offsets.begin(), offsets.end(), random);
  offsets.resize(lines);
  std::string script = "FILENAME=T.BIN\r\n";
  for (unsigned offset : offsets) {
    unsigned char old = static_cast<unsigned char>(original[offset]);
    script += "PATCHBYTE=" + Hex(offset) + " CHANGE " + Hex(old) + " TO " + Hex(old ^ 0xFFu) + "\r\n";
  }
  // The kills fall anywhere within the time a whole run takes here.
  int wholeRun = 0;
  {
    ScratchDir dir;
    dir.write("T.BIN", original);
    dir.write("ZEMBRIX.PAT", script);
    auto start = std::chrono::steady_clock::now();
    RunResult r = RunProgram(kZembrix, dir.path());
    ASSERT_EQ(r.status, 0);
    wholeRun = static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  }
  int partial = 0;
  for (int round = 0; round < 20; ++round) {
    ScratchDir dir;
    dir.write("T.BIN", original);
    dir.write("ZEMBRIX.PAT", script);
    Running run = StartProgram(kZembrix, dir.path());
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, wholeRun)(random)));
    kill(run.pid, SIGKILL);
    RunResult r = Finish(run);
    std::string after = dir.read("T.BIN");
    ASSERT_EQ(after.size(), size);
    size_t prefix = 0;
    while (prefix < lines && after[offsets[prefix]] != original[offsets[prefix]]) ++prefix;
    for (size_t i = 0; i < lines; ++i) {
      unsigned char was = static_cast<unsigned char>(original[offsets[i]]);
      unsigned char now = static_cast<unsigned char>(after[offsets[i]]);
      ASSERT_EQ(now, i < prefix ? static_cast<unsigned char>(was ^ 0xFF) : was) << "round " << round << ", patch " << i;
    }
    std::string untouched = after;
    for (unsigned offset : offsets) untouched[offset] = original[offset];
    ASSERT_EQ(untouched, original) << "round " << round << ": a byte no line names changed";
    if (r.signal == SIGKILL && prefix > 0 && prefix < lines) ++partial;
  }
  // Most rounds must really have been cut off part-way, or the test shows nothing.
  EXPECT_GE(partial, 5);
}
