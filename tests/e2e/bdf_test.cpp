// End-to-end: zembrix-convert applies the BDF patches that Debian's bsdiff makes, to the same
// bytes as its bspatch, as a new file of any size and, where the size is kept, as a script; tells
// that the patch checks nothing of the file; refuses a damaged patch in one line with nothing
// written; and writes no BDF patch. bsdiff and bspatch are the oracles here.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/zembrix_run.h"

namespace {

// Runs both tools for real instead of looking for them: bsdiff makes a patch p of a against
// itself, and only if that exits 0 is bspatch asked to apply p. The && keeps that order, since p
// does not exist before. The reason goes into why only when false is returned.
bool HaveBsdiff(std::string& why) {
  ScratchDir dir;
  dir.write("a", "abc");
  if (RunProgram("bsdiff", dir.path(), {.args = {"a", "a", "p"}}).status == 0 &&
      RunProgram("bspatch", dir.path(), {.args = {"a", "b", "p"}}).status == 0) {
    return true;
  }
  why = "bsdiff is not installed (Debian's bsdiff)";
  return false;
}

// Tests compare this with the whole of standard error, so the wording and the closing line feed
// both count.
std::string Unchecked(const std::string& patch, const std::string& file, const std::string& made) {
  return "zembrix-convert: note: " + patch + " checks nothing of " + file + ": it cannot tell whether " + file +
         " is the file it is for; compare " + made + " with the checksum the patch's author gives\n";
}

std::string KeepsTheSize(const std::string& patch, const std::string& file) {
  return "zembrix-convert: note: " + patch + " keeps the size of " + file +
         ": without --apply it becomes the script that changes the file in place, its old bytes checked, which "
         "zembrix-diff --reverse can undo\n";
}

struct Pair {
  std::string what;
  std::string old;
  std::string now;
};

// The generator has a fixed seed and is shared by all sizes, so a run repeats the same pairs, and
// adding or moving a size changes the pairs after it.
std::vector<Pair> Pairs() {
  std::mt19937 random(17);
  std::vector<Pair> pairs;
  for (size_t size : {size_t{1}, size_t{300}, size_t{70000}, size_t{1} << 20}) {
    std::string old = PatternBytes(size, static_cast<unsigned>(size));
    std::string same = old;
    // An XOR with 0x5A undoes itself when it hits the same byte twice. For the 1-byte file all 41
    // hits fall on the one byte; 41 is odd, so it still ends up changed.
    for (int n = 0; n < 41; ++n) same[random() % same.size()] ^= 0x5A;
    std::string grown = same;
    grown.insert(random() % grown.size(), std::string(5000, '\xFF') + "grown");
    // Leaves out the bytes from a third to a half: of 300 bytes, 0 to 99 and 150 to 299 stay, 250
    // in all. Of 1 byte nothing is cut, as 1 / 3 and 1 / 2 are both 0.
    std::string shrunk = same.substr(0, same.size() / 3) + same.substr(same.size() / 2);
    if (shrunk.empty()) shrunk = "x";
    std::string name = std::to_string(size) + " bytes, ";
    pairs.push_back({name + "same size", old, same});
    pairs.push_back({name + "grown", old, grown});
    pairs.push_back({name + "shrunk", old, shrunk});
  }
  return pairs;
}

}  // namespace

TEST(Bdf, EveryPatchBsdiffMakesIsAppliedAsBspatchAppliesIt) {
  std::string why;
  if (!HaveBsdiff(why)) GTEST_SKIP() << why;
  for (const Pair& p : Pairs()) {
    ScratchDir dir;
    dir.write("old.bin", p.old);
    dir.write("new.bin", p.now);
    ASSERT_EQ(RunProgram("bsdiff", dir.path(), {.args = {"old.bin", "new.bin", "p.bdf"}}).status, 0) << p.what;
    ASSERT_EQ(RunProgram("bspatch", dir.path(), {.args = {"old.bin", "want.bin", "p.bdf"}}).status, 0) << p.what;
    // Settles first that the oracle itself gives the new file, so that a later mismatch points at
    // zembrix-convert. Comparing inside ASSERT_TRUE keeps a failure from printing up to a megabyte
    // twice.
    ASSERT_TRUE(dir.read("want.bin") == p.now) << p.what;
    RunResult r = Convert(dir, {"--apply", "got.bin", "p.bdf", "old.bin"});
    EXPECT_EQ(r.status, 0) << p.what;
    EXPECT_EQ(r.out, "") << p.what;
    // Taken from the sizes and not from the label: the 1-byte pair labelled shrunk keeps its size,
    // so it gets the extra note and the script run too.
    bool same = p.old.size() == p.now.size();
    EXPECT_EQ(r.err, (same ? KeepsTheSize("p.bdf", "old.bin") : "") + Unchecked("p.bdf", "old.bin", "got.bin"))
        << p.what;
    EXPECT_TRUE(dir.read("got.bin") == p.now) << p.what;
    EXPECT_TRUE(dir.read("old.bin") == p.old) << p.what << ": FILE was changed";
    if (!same) continue;
    // The same change as a script, in place.
    dir.write("GAME.BIN", p.old);
    RunResult script = Convert(dir, {"-o", "ZEMBRIX.PAT", "p.bdf", "GAME.BIN"});
    ASSERT_EQ(script.status, 0) << p.what << ": " << script.err;
    EXPECT_EQ(script.err, "") << p.what;
    // The note has to stand whole within the first 300 bytes, ahead of the long list of changes; a
    // failure prints just this part.
    std::string head = dir.read("ZEMBRIX.PAT").substr(0, 300);
    EXPECT_NE(head.find("; a BDF patch names no file and checks nothing of it: the old bytes below are GAME.BIN's "
                        "own, so a check of this script on GAME.BIN cannot show that it is the wrong file\r\n"),
              std::string::npos)
        << head;
    EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0) << p.what;
    EXPECT_TRUE(dir.read("GAME.BIN") == p.now) << p.what;
  }
}

TEST(Bdf, APatchThatMakesTheFileItIsGivenChangesNothing) {
  std::string why;
  if (!HaveBsdiff(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  dir.write("GAME.BIN", PatternBytes(5000, 3));
  ASSERT_EQ(RunProgram("bsdiff", dir.path(), {.args = {"GAME.BIN", "GAME.BIN", "p.bdf"}}).status, 0);
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "p.bdf", "GAME.BIN"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zembrix-convert: note: p.bdf makes of GAME.BIN the bytes it holds: the script changes nothing\n");
}

TEST(Bdf, ADamagedPatchIsRefusedInOneLineAndNothingIsWritten) {
  std::string why;
  if (!HaveBsdiff(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string old = PatternBytes(100000, 5);
  std::string now = old;
  now.replace(60000, 7, "changed");
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  ASSERT_EQ(RunProgram("bsdiff", dir.path(), {.args = {"old.bin", "new.bin", "p.bdf"}}).status, 0);
  std::string patch = dir.read("p.bdf");
  // An empty err means that the exact wording is left open: the message must then begin as a
  // damage report and be one line.
  struct Case {
    std::string what;
    std::string patch;
    std::string err;
  };
  std::string flipped = patch;
  flipped[patch.size() - 20] = static_cast<char>(flipped[patch.size() - 20] ^ 0x10);
  // A BSDIFF40 header is 32 bytes: 8 of magic, then three lengths of 8 bytes at 8, 16 and 24.
  // Cutting at 20 ends it inside the second. Byte 31 is the top byte of the new size, and its bit
  // 0x80 is the sign, hence the report at byte 24.
  const Case cases[] = {
      {"no header", patch.substr(0, 20),
       "zembrix-convert: d.bdf is damaged: a header that ends before its three lengths at byte 20\n"},
      {"cut short", patch.substr(0, patch.size() - 1), ""},
      {"a bit flipped in the extra stream", flipped, ""},
      {"a negative new size", patch.substr(0, 31) + static_cast<char>(patch[31] | 0x80) + patch.substr(32),
       "zembrix-convert: d.bdf is damaged: a negative length at byte 24\n"},
  };
  for (const Case& c : cases) {
    dir.write("d.bdf", c.patch);
    RunResult r = Convert(dir, {"--apply", "got.bin", "d.bdf", "old.bin"});
    EXPECT_EQ(r.status, 1) << c.what;
    if (c.err.empty()) {
      EXPECT_EQ(r.err.rfind("zembrix-convert: d.bdf is damaged: ", 0), 0u) << c.what << ": " << r.err;
      // The first line feed must be the last character. Empty output would pass here, as both
      // sides become npos, and is caught by the check of the beginning.
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err) << c.what;
    }
    EXPECT_FALSE(dir.exists("got.bin")) << c.what;
    RunResult script = Convert(dir, {"-o", "ZEMBRIX.PAT", "d.bdf", "old.bin"});
    EXPECT_EQ(script.status, 1) << c.what;
    EXPECT_EQ(script.err, r.err) << c.what;
    EXPECT_FALSE(dir.exists("ZEMBRIX.PAT")) << c.what;
  }
}

TEST(Bdf, NoBdfPatchIsWritten) {
  ScratchDir dir;
  RunResult r = Convert(dir, {"--to", "bdf"});
  EXPECT_EQ(r.status, 64);
  // Compares the first line alone. Without any line feed, npos + 1 is 0, the text compared is
  // empty and the check fails.
  EXPECT_EQ(
      r.err.substr(0, r.err.find('\n') + 1),
      "zembrix-convert: option '--to': the formats are ips, ups, bps, vcdiff, ppf, ebp, rup, aps-n64 and aps-gba\n");
}

TEST(Bdf, ABdfPatchIsAStepOfAChain) {
  std::string why;
  if (!HaveBsdiff(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string old = PatternBytes(20000, 9);
  std::string now = old.substr(0, 7000) + "inserted" + old.substr(7000);
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  ASSERT_EQ(RunProgram("bsdiff", dir.path(), {.args = {"old.bin", "new.bin", "p.bdf"}}).status, 0);
  // Turned into a BPS patch by zembrix-diff, which checks it as it makes it.
  RunResult made =
      RunProgram(kDiff, dir.path(), {.args = {"--to", "bps", "--chain", "-o", "p.bps", "p.bdf", "old.bin"}});
  EXPECT_EQ(made.status, 0) << made.err;
  RunResult applied = Convert(dir, {"--apply", "got.bin", "p.bps", "old.bin"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  EXPECT_TRUE(dir.read("got.bin") == now);
  // And applied by zembrix-convert as the first of two steps.
  dir.write("p2.ips", std::string("PATCH") + '\0' + '\0' + '\0' + '\0' + '\1' + "Z" + "EOF");
  // The one record of p2.ips has offset 0, length 1 and the byte Z, so the second step shows in
  // the first byte of what the BDF step made.
  RunResult chain = Convert(dir, {"--apply", "two.bin", "p.bdf", "p2.ips", "old.bin"});
  EXPECT_EQ(chain.status, 0) << chain.err;
  EXPECT_TRUE(dir.read("two.bin") == "Z" + now.substr(1));
}
