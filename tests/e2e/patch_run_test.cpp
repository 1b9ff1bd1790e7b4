// End-to-end: the line loop of the real program, its messages, counts and verdicts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/zembrix_run.h"

namespace {

struct ScriptCase {
  const char* what;
  std::string script;
  std::string console;
};

}  // namespace

TEST(PatchRun, MissingScriptIsReportedAlone) {
  ScratchDir dir;
  RunResult r = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(dir.exists("ZEMBRIX.PAT")) << "the probe must not create the script";
}

TEST(PatchRun, ScriptThatCannotBeOpenedForWritingCountsAsMissing) {
  ScratchDir dir;
  dir.write("ZEMBRIX.PAT", "BAD\r\n", 0444);
  RunResult r = RunProgram(kZembrix, dir.path(), {.unprivileged = true});
  EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(r.status, 0);

  ScratchDir other;
  other.makeDir("ZEMBRIX.PAT");
  r = RunProgram(kZembrix, other.path());
  EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(r.status, 0);
}

TEST(PatchRun, LowerCaseScriptNameServes) {
  ScratchDir dir;
  dir.write("zembrix.pat", "oops\r\n");
  RunResult r = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(r.err, "Illegal command line 1! Ignored.\n" + Verdict(1));
  EXPECT_EQ(r.status, 0);
}

TEST(PatchRun, ArgumentsAreNotRead) {
  ScratchDir dir;
  dir.write("ZEMBRIX.PAT", "");
  RunResult r = RunProgram(kZembrix, dir.path(), {.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" --help --version"}});
  EXPECT_EQ(r.err, Verdict(0));
  EXPECT_EQ(r.status, 0);
}

TEST(PatchRun, SortsLinesAndCountsEveryOneRead) {
  const ScriptCase cases[] = {
      {"empty script", "", Verdict(0)},
      {"comments only", "; one\r\n;two\r\n;\r\n", Verdict(0)},
      {"Ctrl-Z first",
       "\x1a"
       "bad\r\n",
       Verdict(0)},
      {"empty and blank lines", "\r\n   \r\n ;x\r\n;ok\r\n\r\n",
       "Illegal command line 1! Ignored.\nIllegal command line 2! Ignored.\n"
       "Illegal command line 3! Ignored.\nIllegal command line 5! Ignored.\n" +
           Verdict(4)},
      {"unknown keywords are silent", Lines({"FOO=1", "=5", "FILENAME = X", "filename =x", "PATCHBYTE =1", "x==y"}),
       Verdict(0)},
      {"mixed script", Lines({"; header", "FOO=1", "no equals", ";", "", "Bar=2"}) + "last line",
       "Illegal command line 3! Ignored.\nIllegal command line 5! Ignored.\n"
       "Illegal command line 7! Ignored.\n" +
           Verdict(3)},
      {"line feeds alone make one line", "a\nb\nc\n", "Illegal command line 1! Ignored.\n" + Verdict(1)},
      {"Ctrl-Z in the third line",
       "A\r\nB\r\nC\x1a"
       "D\r\nE\r\n",
       "Illegal command line 1! Ignored.\nIllegal command line 2! Ignored.\n"
       "Illegal command line 3! Ignored.\n" +
           Verdict(3)},
      {"over-long line, then a normal one", "FOO=" + std::string(296, 'x') + "\nbad=\r\nbad\r\n",
       "Illegal command line 2! Ignored.\n" + Verdict(1)},
      {"equals past the 255th byte is cut off", std::string(255, 'x') + "=\r\n",
       "Illegal command line 1! Ignored.\n" + Verdict(1)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    RunResult r = RunScript(dir, c.script);
    EXPECT_EQ(r.err, c.console) << c.what;
    EXPECT_EQ(r.out, "") << c.what << ": standard output stays empty";
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what;
  }
}

TEST(PatchRun, ManyErrorsAreCountedInOrder) {
  ScratchDir dir;
  std::string script;
  std::string console;
  for (int i = 1; i <= 1000; ++i) {
    script += "x\r\n";
    console += "Illegal command line " + std::to_string(i) + "! Ignored.\n";
  }
  RunResult r = RunScript(dir, script);
  EXPECT_EQ(r.err, console + Verdict(1000));
}
