// End-to-end: zembrix-diff writes scripts that the real zembrix applies, both ways, and
// refuses what no script could do before it writes anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "e2e/zembrix_run.h"

namespace {

constexpr char kDiff[] = ZEMBRIX_DIFF_BINARY;

RunResult Diff(const ScratchDir& dir, std::vector<std::string> args, const RunOptions& base = {}) {
  RunOptions options = base;
  options.args = std::move(args);
  return RunProgram(kDiff, dir.path(), options);
}

std::string Changed(std::string bytes, std::initializer_list<size_t> offsets) {
  for (size_t at : offsets) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

struct Pair {
  const char* what;
  std::string oldBytes;
  std::string newBytes;
  std::string place;  // where the target lives below the patch directory
  std::string name;   // --name, or empty for the default
};

}  // namespace

TEST(Diff, ScriptsApplyWithZembrixAndTheReverseTakesTheFileBack) {
  std::string base = PatternBytes(100000, 5);
  std::string scattered = base;
  for (size_t at = 3; at < scattered.size(); at += 997) scattered[at] = static_cast<char>(~scattered[at]);
  const Pair pairs[] = {
      {"identical files", base, base, "GAME.EXE", ""},
      {"one byte changed", base, Changed(base, {4321}), "GAME.EXE", ""},
      {"first and last byte", base, Changed(base, {0, base.size() - 1}), "GAME.EXE", ""},
      {"many scattered changes", base, scattered, "GAME.EXE", ""},
      {"a block of changes across a block border", base, Changed(base, {63, 64, 65, 127, 128}), "GAME.EXE", ""},
      {"a file in a sub-directory with a lower-case name", base, Changed(base, {10, 20}), "sub/data.bin",
       "sub\\data.bin"},
      {"one-byte files", "a", "b", "ONE", ""},
  };
  for (const auto& p : pairs) {
    ScratchDir dir;
    dir.makeDir("old");
    dir.makeDir("new");
    dir.makeDir("patch/sub");
    std::string leaf = p.place.substr(p.place.rfind('/') + 1);
    dir.write("old/" + leaf, p.oldBytes);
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

    ScratchDir& work = dir;
    std::string name = p.name.empty() ? leaf : p.name;
    work.write("patch/" + p.place, p.oldBytes);
    std::string expectedConsole = "Patching " + std::string(UpperOf(name)) + "\nFilesize check OK!\n" + Verdict(0);
    work.write("patch/ZEMBRIX.PAT", forward.out);
    RunResult applied = RunProgram(kZembrix, work.at("patch"));
    EXPECT_EQ(applied.err, expectedConsole) << p.what;
    EXPECT_EQ(work.read("patch/" + p.place), p.newBytes) << p.what;
    work.write("patch/ZEMBRIX.PAT", backward.out);
    applied = RunProgram(kZembrix, work.at("patch"));
    EXPECT_EQ(applied.err, expectedConsole) << p.what << " (reverse)";
    EXPECT_EQ(work.read("patch/" + p.place), p.oldBytes) << p.what << " (reverse)";
  }
}

TEST(Diff, WritesTheExactScriptForm) {
  ScratchDir dir;
  dir.write("a.bin", std::string("\x00\x01\x02\x03\xff", 5));
  dir.write("b.bin", std::string("\x10\x01\x02\x03\x00", 5));
  RunResult r = Diff(dir, {"a.bin", "b.bin"});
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
  EXPECT_EQ(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=2 CHANGE 63 TO 64\r\n") != std::string::npos, true);
  // A failed run leaves no script and no temporary file behind, and keeps an older script.
  dir.write("c.bin", "abcd");
  r = Diff(dir, {"-o", "ZEMBRIX.PAT", "a.bin", "c.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=2"), std::string::npos);
  r = Diff(dir, {"-o", "NEW.PAT", "a.bin", "c.bin"});
  EXPECT_FALSE(dir.exists("NEW.PAT"));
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
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // the whole standard error, or a part of it when it names host text
    bool exact;
  };
  const std::string usage = " (usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW)\n";
  const Case cases[] = {
      {{"a.bin", "long.bin"},
       1,
       "zembrix-diff: a.bin is 3 bytes and long.bin is 4 bytes: a patch script cannot change the size of a file\n",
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
      {{"a.bin"}, 2, "zembrix-diff: expected two files, OLD and NEW" + usage, true},
      {{"a.bin", "b.bin", "c.bin"}, 2, "zembrix-diff: too many files: expected OLD and NEW" + usage, true},
      {{"--frobnicate", "a.bin", "b.bin"}, 2, "zembrix-diff: unknown option '--frobnicate'" + usage, true},
      {{"a.bin", "b.bin", "--name"}, 2, "zembrix-diff: option '--name' needs a value" + usage, true},
  };
  for (const auto& c : cases) {
    RunResult r = Diff(dir, c.args, {.unprivileged = true});
    std::string what = c.args.front() + " ...";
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
  }
}

TEST(Diff, HelpAndVersion) {
  ScratchDir dir;
  RunResult r = Diff(dir, {"--version"});
  EXPECT_EQ(r.out, "zembrix-diff 1.0.0\n");
  EXPECT_EQ(r.status, 0);
  r = Diff(dir, {"--help"});
  EXPECT_EQ(r.out.rfind("usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n", 0), 0u);
  EXPECT_EQ(r.status, 0);
}

TEST(DiffLarge, FilesOf2GiBGetNoSizeLineAndOver4GiBAreRefused) {
  ScratchDir dir;
  dir.write("a.img", "");
  dir.write("b.img", "");
  ASSERT_EQ(truncate(dir.at("a.img").c_str(), off_t{1} << 32), 0);
  ASSERT_EQ(truncate(dir.at("b.img").c_str(), off_t{1} << 32), 0);
  RunResult r = Diff(dir, {"a.img", "b.img"});
  EXPECT_EQ(r.err, "zembrix-diff: a.img is 4 GiB or more: PATCHBYTE offsets end below 4 GiB\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");

  ASSERT_EQ(truncate(dir.at("a.img").c_str(), off_t{1} << 31), 0);
  ASSERT_EQ(truncate(dir.at("b.img").c_str(), off_t{1} << 31), 0);
  r = Diff(dir, {"a.img", "b.img"});
  EXPECT_EQ(r.err,
            "zembrix-diff: a.img is 2 GiB or more: no FILESIZE line can name its size, so the script has none\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "; zembrix patch script, made by zembrix-diff\r\n"
            "; patches a.img (2147483648 bytes) from a.img into b.img\r\n"
            "FILENAME=a.img\r\n"
            "; 0 byte(s) changed\r\n");
}
