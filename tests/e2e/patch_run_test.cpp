// End-to-end: the line loop of the real program, its messages, counts and verdicts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/zembrix_run.h"

namespace {

// One script and all it must print: script goes byte for byte into ZEMBRIX.PAT, and console is the
// whole expected standard error, verdict included, so an extra message fails the case just as a
// missing one does.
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
  // Root may open a file whatever its mode bits say, so 0444 refuses the open only when the
  // program runs without privileges.
  RunResult r = RunProgram(kZembrix, dir.path(), {.unprivileged = true});
  EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(r.status, 0);

  ScratchDir other;
  // A directory cannot be opened for writing by any user, root included, so this half needs no
  // drop of privileges.
  other.makeDir("ZEMBRIX.PAT");
  r = RunProgram(kZembrix, other.path());
  EXPECT_EQ(r.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(r.status, 0);
}

TEST(PatchRun, LowerCaseScriptNameServes) {
  ScratchDir dir;
  dir.write("zembrix.pat", "oops\r\n");
  RunResult r = RunProgram(kZembrix, dir.path());
  // The illegal line raises the count in the verdict, but the exit status stays 0: errors in a
  // script are reported, not returned.
  EXPECT_EQ(r.err, "Illegal command line 1! Ignored.\n" + Verdict(1));
  EXPECT_EQ(r.status, 0);
}

TEST(PatchRun, ArgumentsGiveHelpOrVersionOrAreRefusedAndNothingIsTouched) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string outStart;  // the start of standard output
    std::string err;
    int status;
  };
  // Only the usage line is given here, because the help goes on after it; that is why standard
  // output is compared by its start.
  const std::string help = "usage: zembrix [--help | --version]\n";
  const std::string checkHelp = "usage: zembrix-check [--explain] [--strict] [--changes] | --help | --version\n";
  const std::string seeHelp = "; see zembrix --help\n";
  // Arguments are judged from left to right and the first decisive one wins: "--version x" prints
  // the version, while "x --version" is refused for its x. An unambiguous abbreviation such as
  // --he or --str is accepted, but --helpme and --help=x are not. After "--" even --help is a
  // plain argument. In "--str -xs" the complaint names -x alone, the first letter of the group. An
  // escape byte in an argument is echoed as an arrow glyph.
  const Case cases[] = {
      {kZembrix, {"--help"}, help, "", 0},
      {kZembrix, {"--he"}, help, "", 0},
      {kZembrix, {"--help", "--helpme"}, help, "", 0},
      {kZembrix, {"--version"}, "zembrix " ZEMBRIX_VERSION "\n", "", 0},
      {kZembrix, {"--version", "x"}, "zembrix " ZEMBRIX_VERSION "\n", "", 0},
      {kZembrix,
       {"x", "--version"},
       "",
       "zembrix: unexpected argument 'x' (it runs ZEMBRIX.PAT of the current directory)" + seeHelp,
       64},
      {kZembrix, {"--help=x"}, "", "zembrix: unknown option '--help=x'" + seeHelp, 64},
      {kZembrix, {"--helpme"}, "", "zembrix: unknown option '--helpme'" + seeHelp, 64},
      {kZembrix, {"-x"}, "", "zembrix: unknown option '-x'" + seeHelp, 64},
      {kZembrix, {"--explain"}, "", "zembrix: unknown option '--explain'" + seeHelp, 64},
      {kZembrix, {"--changes"}, "", "zembrix: unknown option '--changes'" + seeHelp, 64},
      {kZembrix,
       {"some/dir/ZEMBRIX.PAT"},
       "",
       "zembrix: unexpected argument 'some/dir/ZEMBRIX.PAT' (it runs ZEMBRIX.PAT of the current directory)" + seeHelp,
       64},
      {kZembrix,
       {"--", "--help"},
       "",
       "zembrix: unexpected argument '--help' (it runs ZEMBRIX.PAT of the current directory)" + seeHelp,
       64},
      {kZembrix,
       {"\x1b[2J"},
       "",
       "zembrix: unexpected argument '\u2190[2J' (it runs ZEMBRIX.PAT of the current "
       "directory)" +
           seeHelp,
       64},
      {kCheck, {"--help"}, checkHelp, "", 0},
      {kCheck, {"--version"}, "zembrix-check " ZEMBRIX_VERSION "\n", "", 0},
      {kCheck, {"--str", "-xs"}, "", "zembrix-check: unknown option '-x'; see zembrix-check --help\n", 64},
      {kCheck,
       {"--changes", "--", "--help"},
       "",
       "zembrix-check: unexpected argument '--help' (it runs ZEMBRIX.PAT of the current directory); see zembrix-check "
       "--help\n",
       64},
      {kCheck, {"-o", "x"}, "", "zembrix-check: unknown option '-o'; see zembrix-check --help\n", 64},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", "a");
    // This script would turn the a (61) into b (62), so an unchanged T.BIN shows that it never
    // ran.
    const std::string script = Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 62"});
    dir.write("ZEMBRIX.PAT", script);
    RunResult r = RunProgram(c.program, dir.path(), {.args = c.args});
    std::string what = std::string(c.program) + " " + c.args.front();
    EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << what;
    // An empty outStart matches the start of any output, so these cases need a check that nothing
    // was printed at all.
    if (c.outStart.empty()) {
      EXPECT_EQ(r.out, "") << what;
    }
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(dir.read("T.BIN"), "a") << what << ": the script ran";
    EXPECT_EQ(dir.read("ZEMBRIX.PAT"), script) << what;
  }
}

TEST(PatchRun, HelpSaysWhatRunsAndWhereTheManualIs) {
  ScratchDir dir;
  RunResult r = RunProgram(kZembrix, dir.path(), {.args = {"--help"}});
  for (const char* part :
       {"ZEMBRIX.PAT of the current directory", "Exit status: 0", "2 to 162", "255 the break key",
        "64 a refused argument", "1 when this help or the version could not be written", "man zembrix"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  RunOptions full;
  full.args = {"-c", std::string(kZembrix) + " --help >/dev/full"};
  r = RunProgram("/bin/sh", dir.path(), full);
  EXPECT_EQ(r.err, "zembrix: standard output could not be written: No space left on device\n");
  EXPECT_EQ(r.status, 1);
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
    // The one entry is the script itself, so the run has left no other file in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what;
  }
}

TEST(PatchRun, ManyErrorsAreCountedInOrder) {
  ScratchDir dir;
  std::string script;
  std::string console;
  // Each line is illegal, so line number and error count advance together up to 1000; comparing
  // the whole text catches a message that is lost, doubled or out of order.
  for (int i = 1; i <= 1000; ++i) {
    script += "x\r\n";
    console += "Illegal command line " + std::to_string(i) + "! Ignored.\n";
  }
  RunResult r = RunScript(dir, script);
  EXPECT_EQ(r.err, console + Verdict(1000));
}
