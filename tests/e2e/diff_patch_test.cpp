// End-to-end: zembrix-diff --to makes the patch of two files of any sizes in every format, level
// and coder, which zembrix-convert --apply and xdelta3 -d turn into NEW; it refuses with one line
// what it cannot write, and then leaves no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/maker_pairs.h"
#include "support/terminal.h"
#include "support/xdelta.h"
#include "support/zembrix_run.h"

namespace {

RunResult Diff(const std::string& directory, std::vector<std::string> args, const RunOptions& base = {}) {
  RunOptions options = base;
  options.args = std::move(args);
  return RunProgram(kDiff, directory, options);
}

// zembrix-diff --to with the setting's options, OLD and NEW of `dir` into `patch`.
RunResult MakeWith(const ScratchDir& dir, const MakerSetting& setting, const std::string& patch) {
  std::vector<std::string> args = {"--to", setting.format};
  for (const std::string& option : setting.options()) args.push_back(option);
  args.insert(args.end(), {"-o", patch, "old.bin", "new.bin"});
  return Diff(dir.path(), args);
}

// Each entry of `dir` by name, with the size and, for a small regular file, the bytes.
std::vector<std::string> Listed(const ScratchDir& dir) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    if (entry.is_symlink() || !entry.is_regular_file()) {
      entries.push_back(name);
      continue;
    }
    uintmax_t size = entry.file_size();
    entries.push_back(name + " " + std::to_string(size) + " " + (size < 4096 ? dir.read(name) : ""));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A file of `size` bytes of zeros but for `byte` at `at`, with no blocks where it holds zeros.
void WriteSparse(const ScratchDir& dir, const std::string& name, off_t size, off_t at, char byte) {
  dir.write(name, "");
  ASSERT_EQ(truncate(dir.at(name).c_str(), size), 0);
  if (byte == '\0') return;
  int fd = open(dir.at(name).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, &byte, 1, at), 1);
  close(fd);
}

// What zembrix-convert --apply notes of the patch `fix` applied to `file`: that it keeps the size,
// where it does, and that an IPS patch checks nothing.
std::string ApplyNotes(const std::string& format, const std::string& file, bool sameSize) {
  std::string notes;
  if (sameSize) {
    notes += "zembrix-convert: note: fix keeps the size of " + file +
             ": without --apply it becomes the script that changes the file in place, its old bytes checked, which "
             "zembrix-diff --reverse can undo\n";
  }
  if (format == "ips") {
    notes += "zembrix-convert: note: fix checks nothing of " + file + ": it cannot tell whether " + file +
             " is the file it is for; compare made.bin with the checksum the patch's author gives\n";
  }
  return notes;
}

}  // namespace

TEST(DiffPatch, EveryPairMakesNewThroughTheConverterInEveryFormatLevelAndCoder) {
  if (ToolWrapsEveryRun()) {
    GTEST_SKIP() << "252 patches, each made and applied, some both ways, are over 500 runs: the unit tests make "
                    "the same patches";
  }
  for (const MakerPair& pair : MakerPairs()) {
    ScratchDir dir;
    dir.write("old.bin", pair.old);
    dir.write("new.bin", pair.now);
    for (const MakerSetting& setting : MakerSettings()) {
      std::string what = setting.shown() + ", " + pair.what;
      RunResult made = MakeWith(dir, setting, "fix");
      ASSERT_EQ(made.status, 0) << what << ": " << made.err;
      EXPECT_EQ(made.err, "") << what;
      EXPECT_EQ(made.out, "") << what;
      RunResult applied = Convert(dir, {"--apply", "made.bin", "fix", "old.bin"});
      EXPECT_EQ(applied.status, 0) << what;
      bool sameSize = pair.old.size() == pair.now.size();
      EXPECT_EQ(applied.err, ApplyNotes(setting.format, "old.bin", sameSize)) << what;
      EXPECT_EQ(applied.out, "") << what;
      EXPECT_TRUE(dir.read("made.bin") == pair.now) << what << ": zembrix-convert --apply makes another file";
      if (setting.format != "ups") continue;
      // UPS works both ways.
      RunResult back = Convert(dir, {"--apply", "back.bin", "--reverse", "fix", "new.bin"});
      EXPECT_EQ(back.status, 0) << what << ": " << back.err;
      EXPECT_EQ(back.err,
                "zembrix-convert: note: new.bin is the file fix makes, so it is applied backwards: the file written "
                "is the one the patch was made from\n" +
                    ApplyNotes("ups", "new.bin", sameSize))
          << what;
      EXPECT_TRUE(dir.read("back.bin") == pair.old) << what << ": backwards, it makes another file";
    }
  }
}

TEST(DiffPatch, EveryVcdiffMadeIsAppliedByXdelta) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "126 patches, each made and applied by xdelta3, are 252 runs";
  for (const MakerPair& pair : MakerPairs()) {
    ScratchDir dir;
    dir.write("old.bin", pair.old);
    dir.write("new.bin", pair.now);
    for (const MakerSetting& setting : MakerSettings()) {
      if (setting.format != "vcdiff") continue;
      std::string what = setting.shown() + ", " + pair.what;
      RunResult made = MakeWith(dir, setting, "fix.vcdiff");
      ASSERT_EQ(made.status, 0) << what << ": " << made.err;
      RunResult applied = Xdelta(dir, {"-d", "-f", "-s", "old.bin", "fix.vcdiff", "out.bin"});
      EXPECT_EQ(applied.status, 0) << what << ": " << applied.err;
      EXPECT_TRUE(dir.read("out.bin") == pair.now) << what << ": xdelta3 -d makes another file";
    }
  }
}

// Without a source given, xdelta3 -d takes the names from the patch: it makes NEW under its name,
// or, where NEW and OLD share one, under that name with .patched after it, never over OLD.
TEST(DiffPatch, XdeltaGivenOnlyTheVcdiffMakesNewUnderTheNameItCarries) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  const std::string old = TextBytes(5000, 1);
  const std::string now = old.substr(0, 3000) + "changed" + old.substr(2000);
  struct Case {
    const char* oldName;
    const char* newName;
    const char* made;
  };
  const Case cases[] = {
      {"game.bin", "fixed.bin", "fixed.bin"},
      {"game.bin", "game.bin", "game.bin.patched"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.makeDir("old");
    dir.makeDir("new");
    dir.write("old/" + std::string(c.oldName), old);
    dir.write("new/" + std::string(c.newName), now);
    RunResult made = Diff(dir.path(), {"--to", "vcdiff", "-o", "old/fix.vcdiff", "old/" + std::string(c.oldName),
                                       "new/" + std::string(c.newName)});
    ASSERT_EQ(made.status, 0) << c.made << ": " << made.err;
    RunResult applied = Xdelta(dir.at("old"), {"-d", "fix.vcdiff"});
    EXPECT_EQ(applied.status, 0) << c.made << ": " << applied.err;
    EXPECT_TRUE(dir.read("old/" + std::string(c.made)) == now) << c.made;
    EXPECT_TRUE(dir.read("old/" + std::string(c.oldName)) == old) << c.made;
  }
}

TEST(DiffPatch, APatchGoesToStandardOutputWhereNoFileIsGiven) {
  ScratchDir dir;
  dir.write("old.bin", TextBytes(5000, 2));
  dir.write("new.bin", TextBytes(6000, 2));
  for (const char* format : {"ips", "ups", "bps", "vcdiff"}) {
    ASSERT_EQ(Diff(dir.path(), {"--to", format, "-o", "fix", "old.bin", "new.bin"}).status, 0) << format;
    RunResult r = Diff(dir.path(), {"--to", format, "old.bin", "new.bin"});
    EXPECT_EQ(r.status, 0) << format;
    EXPECT_EQ(r.err, "") << format;
    EXPECT_TRUE(r.out == dir.read("fix")) << format;
  }
}

// Every refusal is one line on standard error and status 1, with nothing on standard output,
// nothing written and no file left, an older file of the output's name kept as it was.
TEST(DiffPatch, WhatCannotBeWrittenIsRefusedAndLeavesNoFile) {
  ScratchDir dir;
  dir.write("old.bin", TextBytes(3000, 3));
  dir.write("new.bin", TextBytes(3100, 4));
  dir.write("kept.ips", "an older patch");
  dir.write("secret.bin", "unreadable", 0000);
  ASSERT_EQ(symlink("old.bin", dir.at("link.bin").c_str()), 0);
  ASSERT_EQ(link(dir.at("new.bin").c_str(), dir.at("hard.bin").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0666), 0);
  // 16 MiB and a byte of zeros; NEW has one more byte past IPS's reach, and one at its last offset.
  WriteSparse(dir, "big.old", 0x1000001, 0, '\0');
  WriteSparse(dir, "big.new", 0x1000001, 0x1000000, '\x01');
  WriteSparse(dir, "edge.new", 0x1000001, 0xFFFFFF, '\x01');
  const std::string reads = ", which it reads: give another output file\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> wrapper = {};
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"IPS past offset FFFFFF",
       {"--to", "ips", "-o", "kept.ips", "big.old", "big.new"},
       "zembrix-diff: an IPS patch reaches offsets up to FFFFFF, and NEW needs offset 1000000: UPS, BPS, VCDIFF, PPF, "
       "RUP, APS-N64 and APS-GBA can hold it\n"},
      {"-o OLD",
       {"--to", "bps", "-o", "old.bin", "old.bin", "new.bin"},
       "zembrix-diff: -o old.bin would replace old.bin" + reads},
      {"-o NEW",
       {"--to", "vcdiff", "old.bin", "new.bin", "-o", "new.bin"},
       "zembrix-diff: -o new.bin would replace new.bin" + reads},
      {"-o a symbolic link to OLD",
       {"--to", "ups", "-o", "link.bin", "old.bin", "new.bin"},
       "zembrix-diff: -o link.bin would replace old.bin" + reads},
      {"-o a hard link to NEW",
       {"--to", "ips", "-ohard.bin", "old.bin", "new.bin"},
       "zembrix-diff: -o hard.bin would replace new.bin" + reads},
      {"-o NEW by another path",
       {"--to", "bps", "--output=./new.bin", "old.bin", "new.bin"},
       "zembrix-diff: -o ./new.bin would replace new.bin" + reads},
      {"a closed standard output",
       {"--to", "bps", "old.bin", "new.bin"},
       "zembrix-diff: standard output was closed when the program started: give -o FILE\n",
       {"sh", "-c", "exec \"$0\" \"$@\" >&-"}},
      {"OLD missing",
       {"--to", "bps", "-o", "out", "missing.bin", "new.bin"},
       "zembrix-diff: cannot read missing.bin: No such file or directory\n"},
      {"NEW missing",
       {"--to", "vcdiff", "-o", "out", "old.bin", "missing.bin"},
       "zembrix-diff: cannot read missing.bin: No such file or directory\n"},
      {"NEW a directory",
       {"--to", "ups", "-o", "out", "old.bin", "."},
       "zembrix-diff: cannot read .: Is a directory\n"},
      {"OLD a FIFO",
       {"--to", "ips", "-o", "out", "fifo", "new.bin"},
       "zembrix-diff: cannot read fifo: not a regular file\n"},
      {"OLD unreadable",
       {"--to", "bps", "-o", "out", "secret.bin", "new.bin"},
       "zembrix-diff: cannot read secret.bin: Permission denied\n",
       {},
       true},
  };
  const auto before = Listed(dir);
  for (const auto& c : cases) {
    if (!c.wrapper.empty() && ToolWrapsEveryRun()) continue;
    RunResult r = Diff(dir.path(), c.args, {.unprivileged = c.unprivileged, .wrapper = c.wrapper});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(Listed(dir) == before) << c.what << ": a file was written or left";
  }
  // IPS holds a change at its last offset.
  RunResult r = Diff(dir.path(), {"--to", "ips", "-o", "edge.ips", "big.old", "edge.new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("edge.ips"), std::string("PATCH\xFF\xFF\xFF\x00\x01\x01", 11) + "EOF");
}

// A patch is binary: it is never written to a terminal, and nothing reaches the screen; given a
// file, it is made whatever standard output is.
TEST(DiffPatch, AStandardOutputThatIsATerminalIsRefused) {
  Terminal terminal;
  ASSERT_GE(terminal.master, 0) << "no pseudo-terminal";
  ScratchDir dir;
  dir.write("old.bin", TextBytes(3000, 5));
  dir.write("new.bin", TextBytes(3000, 6));
  const std::vector<std::string> onTerminal = {"sh", "-c", "exec \"$0\" \"$@\" >" + terminal.slaveName};
  for (const char* format : {"ips", "ups", "bps", "vcdiff"}) {
    RunResult r = Diff(dir.path(), {"--to", format, "old.bin", "new.bin"}, {.wrapper = onTerminal});
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_EQ(r.err,
              "zembrix-diff: the patch is binary and standard output is a terminal: give -o FILE, or send standard "
              "output elsewhere\n")
        << format;
    EXPECT_EQ(terminal.screen(), "") << format;
  }
  RunResult r = Diff(dir.path(), {"--to", "bps", "-o", "fix.bps", "old.bin", "new.bin"}, {.wrapper = onTerminal});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("fix.bps").rfind("BPS1", 0), 0u);
  EXPECT_EQ(terminal.screen(), "");
}
