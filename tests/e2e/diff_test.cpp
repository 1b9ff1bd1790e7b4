// End-to-end: zembrix-diff writes scripts that the real zembrix applies, both ways, and
// refuses what no script could do before it writes anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/zembrix_run.h"

namespace {

// The options start as a copy of base with its args replaced, so base is there to carry settings
// such as wrapper or unprivileged, and args set in it are lost. File names in args are relative to
// dir.
RunResult Diff(const ScratchDir& dir, std::vector<std::string> args, const RunOptions& base = {}) {
  RunOptions options = base;
  options.args = std::move(args);
  return RunProgram(kDiff, dir.path(), options);
}

// XOR with the nonzero 0x5A makes a listed byte differ from what it was, whatever its value: 00
// becomes 5A. An offset listed twice would restore the byte, and offsets must be below the size,
// as operator[] checks nothing.
std::string Changed(std::string bytes, std::initializer_list<size_t> offsets) {
  for (size_t at : offsets) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

// One round trip. oldBytes and newBytes must have the same length, since zembrix-diff refuses
// files of different sizes. place uses '/' as the host does, while name uses '\\' between
// directories as the script does.
struct Pair {
  const char* what;
  std::string oldBytes;
  std::string newBytes;
  std::string place;  // where the target lives below the patch directory
  std::string name;   // --name, or empty for the default
};

}  // namespace

// For a pair, both scripts are made from the same two inputs, then zembrix runs twice on one
// target: old to new, and back. The second run starts from what the first one left, so it depends
// on a correct forward patch.
TEST(Diff, ScriptsApplyWithZembrixAndTheReverseTakesTheFileBack) {
  std::string base = PatternBytes(100000, 5);
  std::string scattered = base;
  // Inverting a byte always changes it. The step gives 101 changes, at offsets 3, 1000, 1997 and
  // so on up to 99703, so they fall on both sides of offset 65536.
  for (size_t at = 3; at < scattered.size(); at += 997) scattered[at] = static_cast<char>(~scattered[at]);
  // In the border case, 65534 and 65535 are the last two bytes of the first 64 KiB, and 65536 and
  // 65537 the first two of the next. A block skipped, repeated or counted wrongly there would give
  // wrong offsets.
  const Pair pairs[] = {
      {"identical files", base, base, "GAME.EXE", ""},
      {"one byte changed", base, Changed(base, {4321}), "GAME.EXE", ""},
      {"first and last byte", base, Changed(base, {0, base.size() - 1}), "GAME.EXE", ""},
      {"many scattered changes", base, scattered, "GAME.EXE", ""},
      {"changes on both sides of the 64 KiB read border", base, Changed(base, {65534, 65535, 65536, 65537}), "GAME.EXE",
       ""},
      {"a file in a sub-directory with a lower-case name", base, Changed(base, {10, 20}), "sub/data.bin",
       "sub\\data.bin"},
      {"one-byte files", "a", "b", "ONE", ""},
  };
  for (const auto& p : pairs) {
    ScratchDir dir;
    dir.makeDir("old");
    dir.makeDir("new");
    dir.makeDir("patch/sub");
    // Without a '/', rfind returns npos, and npos + 1 wraps to 0, so the whole string is taken:
    // "GAME.EXE" stays as it is, while "sub/data.bin" gives "data.bin".
    std::string leaf = p.place.substr(p.place.rfind('/') + 1);
    dir.write("old/" + leaf, p.oldBytes);
    // Both inputs have the same file name in different directories, so the default name in the
    // script is the same whichever input it is taken from.
    dir.write("new/" + leaf, p.newBytes);
    std::vector<std::string> args;
    if (!p.name.empty()) args = {"--name", p.name};
    args.push_back("old/" + leaf);
    args.push_back("new/" + leaf);
    RunResult forward = Diff(dir, args);
    ASSERT_EQ(forward.status, 0) << p.what << ": " << forward.err;
    EXPECT_EQ(forward.err, "") << p.what;
    args.insert(args.begin(), "--reverse");
    RunResult backward = Diff(dir, args);
    ASSERT_EQ(backward.status, 0) << p.what << ": " << backward.err;

    std::string name = p.name.empty() ? leaf : p.name;
    dir.write("patch/" + p.place, p.oldBytes);
    // One text serves both directions: the two scripts name the same target, and its size does not
    // change.
    std::string expectedConsole = "Patching " + std::string(UpperOf(name)) + "\nFilesize check OK!\n" + Verdict(0);
    // The script goes into the directory zembrix runs in, under the name ZEMBRIX.PAT, because no
    // script name is passed to the run.
    dir.write("patch/ZEMBRIX.PAT", forward.out);
    RunResult applied = RunProgram(kZembrix, dir.at("patch"));
    EXPECT_EQ(applied.err, expectedConsole) << p.what;
    EXPECT_EQ(dir.read("patch/" + p.place), p.newBytes) << p.what;
    dir.write("patch/ZEMBRIX.PAT", backward.out);
    applied = RunProgram(kZembrix, dir.at("patch"));
    EXPECT_EQ(applied.err, expectedConsole) << p.what << " (reverse)";
    EXPECT_EQ(dir.read("patch/" + p.place), p.oldBytes) << p.what << " (reverse)";
  }
}

TEST(Diff, WritesTheExactScriptForm) {
  ScratchDir dir;
  // The explicit length 5 is needed: the first byte is NUL, so a string built from the bare
  // literal would be empty.
  dir.write("a.bin", std::string("\x00\x01\x02\x03\xff", 5));
  dir.write("b.bin", std::string("\x10\x01\x02\x03\x00", 5));
  RunResult r = Diff(dir, {"a.bin", "b.bin"});
  // Only offsets 0 and 4 differ, so the equal bytes 1 to 3 get no line. Lines end in CR LF, and
  // byte values are two upper-case hex digits, the old one before the new one.
  EXPECT_EQ(r.out,
            "; zembrix patch script, made by zembrix-diff\r\n"
            "; patches a.bin (5 bytes) from a.bin into b.bin\r\n"
            "FILENAME=a.bin\r\n"
            "FILESIZE=5\r\n"
            "PATCHBYTE=0 CHANGE 00 TO 10\r\n"
            "PATCHBYTE=4 CHANGE FF TO 00\r\n"
            "; 2 byte(s) changed\r\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Diff, OutputFileAppearsOnlyWhenComplete) {
  ScratchDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  RunResult r = Diff(dir, {"-o", "ZEMBRIX.PAT", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=2 CHANGE 63 TO 64\r\n"), std::string::npos);
  // A failed run leaves no script and no temporary file behind, and keeps an older script.
  dir.write("c.bin", "abcd");
  // c.bin is one byte longer than a.bin, so this run fails on the sizes, with an older ZEMBRIX.PAT
  // already in place.
  r = Diff(dir, {"-o", "ZEMBRIX.PAT", "a.bin", "c.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=2"), std::string::npos);
  r = Diff(dir, {"-o", "NEW.PAT", "a.bin", "c.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("NEW.PAT"));
  // The four entries are a.bin, b.bin, c.bin and ZEMBRIX.PAT. Counting them finds a leftover
  // temporary file whatever its name is.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

TEST(Diff, BadInputGetsAMessageAndNothingOnStandardOutput) {
  ScratchDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  dir.write("long.bin", "abcd");
  dir.write("secret.bin", "abd", 0000);
  std::string longName(80, 'L');
  dir.write(longName, "abc");
  dir.write("a:b", "abc");
  dir.write("x\\y", "abc");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the whole standard error, or a part of it when it names host text
    bool exact;
  };
  const std::string& usage = kDiffUsage;
  const std::string noFile =
      "zembrix-diff: option '--name': a name whose last component is empty, '.' or '..' names no file the patcher "
      "can open";
  const Case cases[] = {
      {{"a.bin", "long.bin"},
       1,
       "zembrix-diff: a.bin is 3 bytes and long.bin is 4 bytes: a patch script cannot change the size of a file; "
       "zembrix-diff --to ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba makes a patch that can\n",
       true},
      {{"missing.bin", "b.bin"}, 1, "zembrix-diff: cannot read missing.bin: No such file or directory\n", true},
      {{"a.bin", "missing.bin"}, 1, "zembrix-diff: cannot read missing.bin: No such file or directory\n", true},
      {{"a.bin", "."}, 1, "zembrix-diff: cannot read .: Is a directory\n", true},
      {{"a.bin", "secret.bin"}, 1, "zembrix-diff: cannot read secret.bin: Permission denied\n", true},
      {{"--name", std::string(80, 'N'), "a.bin", "b.bin"},
       1,
       "zembrix-diff: the name '" + std::string(80, 'N') +
           "' cannot be used: it is longer than 79 bytes, and the patcher uses only the first 79\n",
       true},
      {{longName, "b.bin"},
       1,
       "zembrix-diff: the name '" + longName +
           "' cannot be used: it is longer than 79 bytes, and the patcher uses only the first 79; give another with "
           "--name\n",
       true},
      {{"--name", "a\rb", "a.bin", "b.bin"}, 1, "which a script line cannot carry\n", false},
      {{"--name", "a\nb", "a.bin", "b.bin"}, 1, "which a script line cannot carry\n", false},
      {{"--name",
        "a\x1a"
        "b",
        "a.bin", "b.bin"},
       1,
       "which a script line cannot carry\n",
       false},
      {{"--name", "", "a.bin", "b.bin"}, 1, "an empty name would patch standard input\n", false},
      {{"a:b", "b.bin"},
       1,
       "zembrix-diff: the name 'a:b' cannot be used: it begins with a letter and ':', which the patcher reads as a "
       "drive; give another with --name\n",
       true},
      {{"x\\y", "b.bin"},
       1,
       "zembrix-diff: the name 'x\\y' cannot be used: it holds '\\', which the patcher reads as a directory "
       "separator; give another with --name\n",
       true},
      {{"--name", "SUB/", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name", ".", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name", "/", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name", "..", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name", "GAME\\..", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name=SUB\\", "a.bin", "b.bin"}, 64, noFile + usage, true},
      {{"--name", "c:game.exe", "a.bin", "b.bin"},
       64,
       "zembrix-diff: option '--name': a name that begins with a letter and ':' is read by the patcher as a drive" +
           usage,
       true},
      {{}, 64, "zembrix-diff: expected two files, OLD and NEW" + usage, true},
      {{"a.bin"}, 64, "zembrix-diff: expected two files, OLD and NEW" + usage, true},
      {{"a.bin", "b.bin", "c.bin"}, 64, "zembrix-diff: too many files: expected OLD and NEW" + usage, true},
      {{"--frobnicate", "a.bin", "b.bin"}, 64, "zembrix-diff: unknown option '--frobnicate'" + usage, true},
      {{"-x", "a.bin", "b.bin"}, 64, "zembrix-diff: unknown option '-x'" + usage, true},
      {{"a.bin", "b.bin", "--name"}, 64, "zembrix-diff: option '--name' needs a value" + usage, true},
      {{"a.bin", "b.bin", "-o"}, 64, "zembrix-diff: option '-o' needs a value" + usage, true},
      {{"--output", "a.bin"}, 64, "zembrix-diff: expected two files, OLD and NEW" + usage, true},
      {{"a.bin", "b.bin", "--output"}, 64, "zembrix-diff: option '--output' needs a value" + usage, true},
      {{"a.bin", "--rev=1", "b.bin"}, 64, "zembrix-diff: unknown option '--rev=1'" + usage, true},
      {{"--\x1b[2J", "a.bin", "b.bin"}, 64, "zembrix-diff: unknown option '--\u2190[2J'" + usage, true},
      {{"--output=", "a.bin", "b.bin"}, 64, "zembrix-diff: option '-o' needs a file name" + usage, true},
  };
  for (const auto& c : cases) {
    RunResult r = Diff(dir, c.args, {.unprivileged = true});
    std::string what = (c.args.empty() ? "" : c.args.front()) + " ...";
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, "") << what;
    if (c.exact) {
      EXPECT_EQ(r.err, c.message) << what;
    } else {
      EXPECT_EQ(r.err.rfind("zembrix-diff: the name '", 0), 0u) << what << ": " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(r.err.find('\r'), std::string::npos) << what;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what;
    }
    if (c.status == 64) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << what << ": the problem, then the usage";
    }
  }
}

TEST(Diff, HelpAndVersion) {
  ScratchDir dir;
  RunResult r = Diff(dir, {"--version"});
  EXPECT_EQ(r.out, "zembrix-diff " ZEMBRIX_VERSION "\n");
  EXPECT_EQ(r.status, 0);
  r = Diff(dir, {"--help"});
  EXPECT_EQ(r.out.rfind("usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n"
                        "       zembrix-diff --to ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba [-1 ... -9] [-S "
                        "lzma|none|djw] [--meta "
                        "KEY=TEXT]... [-o FILE] OLD NEW\n"
                        "       zembrix-diff --to ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba --chain "
                        "[--chain-conflicts later-wins] "
                        "[--meta "
                        "KEY=TEXT]... [-o FILE] PATCH... FILE\n"
                        "       zembrix-diff --help | --version\n",
                        0),
            0u);
  for (const char* option : {"--name NAME", "--reverse", "-o FILE, --output=FILE", "--help", "--version"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(r.out.find("Either goes to standard output unless -o is given"), std::string::npos);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Diff(dir, {"--he"}).out, r.out) << "an unambiguous abbreviation";
}

TEST(Diff, HelpAndVersionThatCannotBeWrittenFail) {
  ScratchDir dir;
  for (const char* option : {"--help", "--version"}) {
    RunOptions shell;
    // The shell is there for the redirection. Writes to /dev/full fail with "No space left on
    // device", so the program has to notice that its own text was lost and must not exit with 0.
    shell.args = {"-c", std::string(kDiff) + " " + option + " >/dev/full"};
    RunResult r = RunProgram("/bin/sh", dir.path(), shell);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.err, "zembrix-diff: standard output could not be written: No space left on device\n") << option;
  }
}

TEST(Diff, OptionsTakeEveryStandardForm) {
  ScratchDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  RunResult plain = Diff(dir, {"--reverse", "--name", "X.BIN", "a.bin", "b.bin"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The forms cover a value after '=', shortened long options, options after or between the files,
  // and "--" as the end of the options. All must give the same script as the plain run.
  const std::vector<std::string> forms[] = {
      {"--reverse", "--name=X.BIN", "a.bin", "b.bin"},
      {"--rev", "--na", "X.BIN", "a.bin", "b.bin"},
      {"a.bin", "--name", "X.BIN", "b.bin", "--reverse"},
      {"--reverse", "--name", "X.BIN", "--", "a.bin", "b.bin"},
  };
  for (const auto& args : forms) {
    RunResult r = Diff(dir, args);
    // args[1] is the label because two of the forms begin with the same word; a new form needs at
    // least two arguments.
    EXPECT_EQ(r.status, 0) << args[1] << ": " << r.err;
    EXPECT_EQ(r.out, plain.out) << args[1];
  }
  const std::vector<std::string> outputs[] = {
      {"-oOUT.PAT", "a.bin", "b.bin"},
      {"-o", "OUT.PAT", "a.bin", "b.bin"},
      {"--output=OUT.PAT", "a.bin", "b.bin"},
      {"--out", "OUT.PAT", "a.bin", "b.bin"},
  };
  RunResult toStdout = Diff(dir, {"a.bin", "b.bin"});
  for (const auto& args : outputs) {
    // Removing the previous output makes each form create the file itself; otherwise a form that
    // wrote nothing would pass on the old content. In the first round there is nothing to remove,
    // and the failure is ignored.
    unlink(dir.at("OUT.PAT").c_str());
    RunResult r = Diff(dir, args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(dir.read("OUT.PAT"), toStdout.out) << args[0];
  }
}

TEST(Diff, OutputThroughLinksAndToWhatIsNoRegularFile) {
  ScratchDir dir;
  dir.write("a.bin", "abc");
  dir.write("b.bin", "abd");
  std::string script = Diff(dir, {"a.bin", "b.bin"}).out;
  dir.makeDir("real");
  dir.write("real/OLD.PAT", "old script", 0640);
  // A relative link target is resolved from the directory of the link, so both links lead into
  // real/. DANGLING.PAT points to a file that does not exist until the run below creates it.
  ASSERT_EQ(symlink("real/OLD.PAT", dir.at("LINK.PAT").c_str()), 0);
  ASSERT_EQ(symlink("real/NEW.PAT", dir.at("DANGLING.PAT").c_str()), 0);

  // Through a link the file it points to is replaced, keeping its permission bits; the link
  // stays a link, and the temporary file was made beside the real one.
  RunResult r = Diff(dir, {"-o", "LINK.PAT", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("real/OLD.PAT"), script);
  struct stat status;
  // lstat looks at the link itself, while the stat below follows it to the real file.
  ASSERT_EQ(lstat(dir.at("LINK.PAT").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(stat(dir.at("real/OLD.PAT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  r = Diff(dir, {"-o", "DANGLING.PAT", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("real/NEW.PAT"), script);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.at("real")), {}), 2) << "no temporary file left";

  // A FIFO is written as it is, with nothing beside it.
  ASSERT_EQ(mkfifo(dir.at("FIFO").c_str(), 0600), 0);
  RunOptions shell;
  // Opening a FIFO for writing waits for a reader, so cat starts first in the background. The
  // status is saved before wait, which would overwrite $?, and wait makes sure that "got" is
  // complete before it is read.
  shell.args = {"-c", "cat FIFO >got & " + std::string(kDiff) + " -o FIFO a.bin b.bin; status=$?; wait; exit $status"};
  r = RunProgram("/bin/sh", dir.path(), shell);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("got"), script);
  ASSERT_EQ(lstat(dir.at("FIFO").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // The standard output by its name: here a pipe.
  r = Diff(dir, {"-o", "/dev/stdout", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, script);

  // A device node stays a device node.
  if (!RunningAsRoot()) GTEST_SKIP() << "making a device node needs root";
  // Device 1, 3 is the null device on Linux. It keeps nothing of what is written, so only the exit
  // status and the node's type can be checked.
  ASSERT_EQ(mknod(dir.at("NULLDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  r = Diff(dir, {"-o", "NULLDEV", "a.bin", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lstat(dir.at("NULLDEV").c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST(DiffLarge, FilesOf2GiBGetNoSizeLineAndOver4GiBAreRefused) {
  ScratchDir dir;
  dir.write("a.img", "");
  dir.write("b.img", "");
  // truncate makes sparse files, so the 4 GiB take almost no disk space. The shift needs off_t,
  // because an int cannot be shifted by 32. At this size the last offset is FFFFFFFF, and the file
  // is still refused.
  ASSERT_EQ(truncate(dir.at("a.img").c_str(), off_t{1} << 32), 0);
  ASSERT_EQ(truncate(dir.at("b.img").c_str(), off_t{1} << 32), 0);
  RunResult r = Diff(dir, {"a.img", "b.img"});
  EXPECT_EQ(r.err, "zembrix-diff: a.img is 4 GiB or more: PATCHBYTE offsets end below 4 GiB\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");

  // The same files shrink to 2147483648 bytes, one more than a signed 32-bit number can hold.
  // Holes read as zeros, so the two are equal and the script has no PATCHBYTE line.
  ASSERT_EQ(truncate(dir.at("a.img").c_str(), off_t{1} << 31), 0);
  ASSERT_EQ(truncate(dir.at("b.img").c_str(), off_t{1} << 31), 0);
  r = Diff(dir, {"a.img", "b.img"});
  // This is a notice and not a failure: it goes to standard error, while the status stays 0 and
  // the script is still written.
  EXPECT_EQ(r.err,
            "zembrix-diff: a.img is 2 GiB or more: no FILESIZE line can name its size, so the script has none\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "; zembrix patch script, made by zembrix-diff\r\n"
            "; patches a.img (2147483648 bytes) from a.img into b.img\r\n"
            "FILENAME=a.img\r\n"
            "; 0 byte(s) changed\r\n");
}

TEST(Diff, AnOutputThatIsAnInputOrAClosedStandardOutputIsRefused) {
  ScratchDir dir;
  dir.write("old.bin", "abc");
  dir.write("new.bin", "abd");
  // The link has another name but leads to an input, so comparing names alone would not find the
  // clash.
  ASSERT_EQ(symlink("new.bin", dir.at("link.bin").c_str()), 0);
  const std::string reads = ", which it reads: give another output file\n";
  // wrapper is a command put in front of the program; when it is empty, the program runs without
  // one.
  struct Case {
    std::vector<std::string> wrapper;
    std::vector<std::string> args;
    std::string err;
  };
  // In the wrapper, $0 is the program and "$@" its arguments; ">&-" closes standard output before
  // exec starts it. Descriptor 1 is then free, and the next file opened could get that number and
  // receive the output.
  const Case cases[] = {
      {{}, {"-o", "old.bin", "old.bin", "new.bin"}, "zembrix-diff: -o old.bin would replace old.bin" + reads},
      {{}, {"old.bin", "new.bin", "-o", "link.bin"}, "zembrix-diff: -o link.bin would replace new.bin" + reads},
      {{"sh", "-c", "exec \"$0\" \"$@\" >&-"},
       {"old.bin", "new.bin"},
       "zembrix-diff: standard output was closed when the program started: give -o FILE\n"},
  };
  for (const auto& c : cases) {
    // Only the case with its own wrapper is left out when a tool already wraps the runs; the
    // others still run.
    if (!c.wrapper.empty() && ToolWrapsEveryRun()) continue;
    RunResult r = Diff(dir, c.args, {.wrapper = c.wrapper});
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("old.bin"), "abc");
    EXPECT_EQ(dir.read("new.bin"), "abd");
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "a temporary file was left";
  // With -o the script does not need standard output, so the same closed descriptor is accepted
  // here.
  RunResult r = Diff(dir, {"-o", "OUT.PAT", "old.bin", "new.bin"}, {.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >&-"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(dir.exists("OUT.PAT"));
}
