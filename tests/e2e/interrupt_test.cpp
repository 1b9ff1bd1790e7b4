// End-to-end: every file call that an interruption can stop is repeated, so an EINTR injected
// into any one of them changes nothing that the run shows or does. close is never repeated,
// and its EINTR counts as success. The faults come from strace's injection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/zembrix_run.h"

namespace {

// strace shares the program's standard error, so it must say nothing of its own there, however
// busy the machine: every message it can keep back is kept back (-qqq), and it follows no child
// (the program starts none), so that no word about another process can come between the lines.
const std::vector<std::string> kTrace = {"strace", "-qqq", "-o", "/dev/null"};

// Whether strace can trace a program here (it may be missing, or tracing not permitted).
bool CanTrace(std::string& why) {
  ScratchDir dir;
  std::vector<std::string> args(kTrace.begin() + 1, kTrace.end());
  args.push_back("true");
  RunResult r = RunProgram("strace", dir.path(), {.args = args});
  if (r.status == 0) return true;
  why = r.status == 127 ? "strace is not installed" : "strace cannot trace here: " + r.err;
  return false;
}

// The files of a run that makes every kind of file call: names found by case (a directory
// read), the probe, both targets opened, sized, read, written, flushed and closed.
void Lay(const ScratchDir& dir) {
  dir.makeDir("sub");
  dir.write("sub/game.exe", "abcd");
  dir.write("DATA.BIN", "wxyz");
  dir.write("zembrix.pat",
            Lines({"FILENAME=SUB\\GAME.EXE", "FILESIZE=4", "PATCHBYTE=1 CHANGE 62 TO 42", "PATCHBYTE=2 CHANGE 00 TO 43",
                   "FILENAME=DATA.BIN", "PATCHBYTE=3 CHANGE 7A TO 5A", "FILENAME=MISSING.BIN"}));
}

}  // namespace

TEST(Interrupts, AnInterruptedFileCallIsRepeatedAndChangesNothing) {
  // Injection picks the n-th call of the process: the calls of a dynamic loader or of a
  // sanitizer's run time would be counted, and hit, as well.
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "only the statically linked programs make no calls but their own";
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "strace would interrupt the calls of the tool that runs the program as well";
  std::string why;
  if (!CanTrace(why)) GTEST_SKIP() << why;
  ScratchDir plainDir;
  Lay(plainDir);
  RunResult plain = RunProgram(kZembrix, plainDir.path());
  ASSERT_EQ(plain.status, 0);
  const std::string game = plainDir.read("sub/game.exe");
  const std::string data = plainDir.read("DATA.BIN");
  // The names strace shows for this program's file calls; "when" picks the n-th call of one.
  const char* calls[] = {"openat", "newfstatat", "getdents64", "pread64", "pwrite64", "fsync", "write", "close"};
  for (const char* program : {kZembrix, kCheck}) {
    RunResult expected = plain;
    if (program == kCheck) {
      ScratchDir checkDir;
      Lay(checkDir);
      expected = RunProgram(kCheck, checkDir.path());
    }
    for (const char* call : calls) {
      for (int when = 1; when <= 12; ++when) {
        ScratchDir dir;
        Lay(dir);
        std::string inject = std::string("inject=") + call + ":error=EINTR:when=" + std::to_string(when);
        std::vector<std::string> wrapper = kTrace;
        wrapper.insert(wrapper.end(), {"-e", inject});
        RunResult r = RunProgram(program, dir.path(), {.wrapper = wrapper});
        std::string what = std::string(program) + " with " + inject;
        EXPECT_EQ(r.err, expected.err) << what;
        EXPECT_EQ(r.out, expected.out) << what;
        EXPECT_EQ(r.status, expected.status) << what;
        EXPECT_EQ(dir.read("sub/game.exe"), program == kCheck ? "abcd" : game) << what;
        EXPECT_EQ(dir.read("DATA.BIN"), program == kCheck ? "wxyz" : data) << what;
      }
    }
  }
}
