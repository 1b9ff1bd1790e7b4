// End-to-end: zembrix-convert --apply NEW PATCH PATCH... FILE applies a chain of patches, each to
// what the one before made and checked against it as its format can, and writes NEW once, at the
// end; a step that does not fit is named with its place, and no file is left behind it, whether
// the chain fails, is refused or is ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// The files in `dir`, by name, hidden ones included.
std::vector<std::string> Listed(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The patch of `format` that turns `from` into `to`, of any sizes, as zembrix-diff makes it.
std::string PatchOf(const std::string& format, const std::string& from, const std::string& to) {
  ScratchDir dir;
  dir.write("A.BIN", from);
  dir.write("B.BIN", to);
  RunResult r = RunProgram(kDiff, dir.path(), {.args = {"--to", format, "-o", "P", "A.BIN", "B.BIN"}});
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("P");
}

// `bytes` with each of `offsets` changed.
std::string Changed(std::string bytes, std::initializer_list<size_t> offsets) {
  for (size_t at : offsets) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

std::string Ips(size_t offset, const std::string& bytes) {
  return "PATCH" + Bytes({int(offset >> 16), int(offset >> 8 & 0xFF), int(offset & 0xFF), 0, int(bytes.size())}) +
         bytes + "EOF";
}

struct Named {
  std::string name;
  std::string bytes;
};

// The note of a patch that checks nothing of what it is applied to.
std::string ChecksNothing(const std::string& place, const std::string& patch, const std::string& file) {
  return "zembrix-convert: note: " + place + ": " + patch + " checks nothing of " + file + ": it cannot tell whether " +
         file + " is the file it is for; compare new.bin with the checksum the patch's author gives\n";
}

std::vector<std::string> ApplyArgs(const std::vector<Named>& patches) {
  std::vector<std::string> args = {"--apply", "new.bin"};
  for (const Named& patch : patches) args.push_back(patch.name);
  args.push_back("f.bin");
  return args;
}

}  // namespace

TEST(Chain, EveryPatchIsAppliedToWhatTheOneBeforeMade) {
  const std::string file = PatternBytes(300, 1);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  const std::string grown = Changed(ipsMade, {100}) + "tail";
  const std::string shrunk = grown.substr(0, 200);
  const std::string upsMade = Changed(file, {0, 1, 2, 299});
  const std::string ipsOnUps = upsMade.substr(0, 50) + "xyz" + upsMade.substr(53);
  const std::string bpsMade = Changed(file, {7}) + PatternBytes(50, 2);
  const std::string upsOnBps = Changed(bpsMade, {8, 340});
  const std::string bpsOnUps = Changed(upsOnBps, {9}).substr(0, 120);
  // The second IPS patch writes three bytes, two of which the first wrote already.
  const std::string partly = ipsMade.substr(0, 10) + "ABC" + ipsMade.substr(13);
  const std::string notFile = "the file patch 1 (a.ips) made";
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string made;
    std::string notes;
  };
  const Case cases[] = {
      {"IPS, a BPS that grows, a VCDIFF that shrinks",
       {{"a.ips", Ips(10, "AB")},
        {"b.bps", PatchOf("bps", ipsMade, grown)},
        {"c.vcdiff", PatchOf("vcdiff", grown, shrunk)}},
       shrunk,
       ChecksNothing("patch 1 of 3", "a.ips", "f.bin")},
      {"UPS, then IPS",
       {{"a.ups", PatchOf("ups", file, upsMade)}, {"b.ips", Ips(50, "xyz")}},
       ipsOnUps,
       ChecksNothing("patch 2 of 2", "b.ips", "the file patch 1 (a.ups) made")},
      {"BPS, UPS, BPS, each checked",
       {{"a.bps", PatchOf("bps", file, bpsMade)},
        {"b.ups", PatchOf("ups", bpsMade, upsOnBps)},
        {"c.bps", PatchOf("bps", upsOnBps, bpsOnUps)}},
       bpsOnUps,
       ""},
      {"an IPS patch that finds most of its bytes written already",
       {{"a.ips", Ips(10, "AB")}, {"b.ips", Ips(10, "ABC")}},
       partly,
       ChecksNothing("patch 1 of 2", "a.ips", "f.bin") +
           "zembrix-convert: note: patch 2 of 2: 2 of the 3 bytes that b.ips writes hold that value already in " +
           notFile + ": it may be partly patched already\n" + ChecksNothing("patch 2 of 2", "b.ips", notFile)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("f.bin", file);
    std::vector<std::string> names = {"f.bin", "new.bin"};
    for (const Named& patch : c.patches) {
      dir.write(patch.name, patch.bytes);
      names.push_back(patch.name);
    }
    std::sort(names.begin(), names.end());
    RunResult r = Convert(dir, ApplyArgs(c.patches));
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.notes) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(dir.read("new.bin") == c.made) << c.what;
    EXPECT_EQ(dir.read("f.bin"), file) << c.what << ": FILE was changed";
    EXPECT_EQ(Listed(dir), names) << c.what;
  }
}

TEST(Chain, AStepThatDoesNotFitIsNamedWithItsPlaceAndNothingIsWritten) {
  const std::string file = PatternBytes(100, 1);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  const std::string bpsMade = Changed(file, {40});
  const Named ips = {"a.ips", Ips(10, "AB")};
  const Named forFile = {"b.bps", PatchOf("bps", file, bpsMade)};
  const Named forOther = {"x.bps", PatchOf("bps", "other", bpsMade)};
  // A window that copies the whole source, and makes FILE's bytes.
  const Named copies = {"v.vcdiff", kVcdiffHead + VcdiffWindow(100, file, "", Bytes({19}) + Vint(100), Vint(0))};
  const std::string made = "the file patch 1 (a.ips) made";
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string err;
    std::vector<std::string> args = {};
  };
  const Case cases[] = {
      {"the second, for FILE as it was",
       {ips, forFile, {"c.ips", Ips(20, "C")}},
       "zembrix-convert: patch 2 of 3: b.bps is for another file: it expects 100 bytes with CRC-32 " + Crc(file) +
           "; " + made + " has 100 bytes with CRC-32 " + Crc(ipsMade) + "\n"},
      {"the first, for another file",
       {forOther, ips},
       "zembrix-convert: patch 1 of 2: x.bps is for another file: it expects 5 bytes with CRC-32 " + Crc("other") +
           "; f.bin has 100 bytes with CRC-32 " + Crc(file) + "\n"},
      {"the last, no patch at all, told before any step",
       {forOther, ips, {"notes.txt", "hello"}},
       "zembrix-convert: patch 3 of 3: notes.txt is no IPS, UPS, BPS or VCDIFF patch: it begins with neither PATCH, "
       "UPS1, BPS1 nor the bytes D6 C3 C4 00\n"},
      {"a checked patch given twice",
       {forFile, forFile},
       "zembrix-convert: patch 2 of 2: the file patch 1 (b.bps) made looks patched already: it is the file b.bps "
       "makes\n"},
      {"an IPS patch given twice",
       {ips, ips},
       "zembrix-convert: patch 2 of 2: " + made + " looks patched already: it holds all 2 bytes that a.ips writes\n"},
      {"a VCDIFF window that makes other bytes",
       {ips, copies},
       "zembrix-convert: patch 2 of 2: v.vcdiff does not fit " + made + ": its window at byte 5 makes bytes whose " +
           "Adler-32 is " + Hex8(Adler(ipsMade)) + ", not " + Hex8(Adler(file)) + "\n"},
      {"NEW is one of the patches",
       {ips, forFile},
       "zembrix-convert: --apply b.bps would replace b.bps, which it reads: give another output file\n",
       {"--apply", "b.bps", "a.ips", "b.bps", "f.bin"}},
      {"a patch that is not there",
       {ips},
       "zembrix-convert: cannot read missing.ips: No such file or directory\n",
       {"--apply", "new.bin", "a.ips", "missing.ips", "f.bin"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("f.bin", file);
    dir.write("new.bin", "as it was");
    for (const Named& patch : c.patches) dir.write(patch.name, patch.bytes);
    std::vector<std::string> before = Listed(dir);
    RunResult r = Convert(dir, c.args.empty() ? ApplyArgs(c.patches) : c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(dir.read("new.bin"), "as it was") << c.what;
    EXPECT_EQ(dir.read("f.bin"), file) << c.what;
    EXPECT_EQ(Listed(dir), before) << c.what << ": a file was left";
  }
  // Without a NEW before it, none is made.
  ScratchDir dir;
  dir.write("f.bin", file);
  dir.write("a.ips", ips.bytes);
  dir.write("b.bps", forFile.bytes);
  EXPECT_EQ(Convert(dir, {"--apply", "new.bin", "a.ips", "b.bps", "f.bin"}).status, 1);
  EXPECT_EQ(Listed(dir), (std::vector<std::string>{"a.ips", "b.bps", "f.bin"}));
}

TEST(Chain, TheFirstPatchAloneIsFittedToFileAndNewKeepsItsHeader) {
  const std::string header = PatternBytes(512, 9);
  const std::string body = PatternBytes(4096, 4);
  const std::string first = Changed(body, {0, 1000});
  const std::string second = Changed(first, {2000, 4095});
  const std::string lead =
      "zembrix-convert: note: patch 1 of 2: game.sfc begins with a copier header of 512 bytes "
      "(SNES), which ";
  const std::string past = " is not for: the offsets are moved past it, and it stays as it is\n";
  ScratchDir dir;
  dir.write("game.sfc", header + body);
  dir.write("p1.bps", PatchOf("bps", body, first));
  dir.write("p2.ups", PatchOf("ups", first, second));
  RunResult r = Convert(dir, {"--apply", "new.sfc", "p1.bps", "p2.ups", "game.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, lead + "p1.bps" + past);
  EXPECT_TRUE(dir.read("new.sfc") == header + second);

  // --header skip is FILE's: the first patch's offsets start past it, the second's count in what the
  // first made.
  dir.write("i1.ips", Ips(0x10, "Z"));
  dir.write("i2.ips", Ips(0x20, "Y"));
  r = Convert(dir, {"--apply", "new.sfc", "--header", "skip", "i1.ips", "i2.ips", "game.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string skipped = body;
  skipped[0x10] = 'Z';
  skipped[0x20] = 'Y';
  EXPECT_EQ(r.err, lead + "i1.ips" + past +
                       "zembrix-convert: note: patch 1 of 2: i1.ips checks nothing of game.sfc: it cannot tell "
                       "whether game.sfc is the file it is for; compare new.sfc with the checksum the patch's author "
                       "gives\n"
                       "zembrix-convert: note: patch 2 of 2: i2.ips checks nothing of the file patch 1 (i1.ips) "
                       "made: it cannot tell whether the file patch 1 (i1.ips) made is the file it is for; compare "
                       "new.sfc with the checksum the patch's author gives\n");
  EXPECT_TRUE(dir.read("new.sfc") == header + skipped);

  // A later patch made for the file with its header is not fitted to what the first made.
  dir.write("p2h.ups", PatchOf("ups", header + first, header + second));
  r = Convert(dir, {"--apply", "other.sfc", "p1.bps", "p2h.ups", "game.sfc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: patch 2 of 2: p2h.ups is for another file: it expects 4608 bytes with CRC-32 " +
                       Crc(header + first) + "; the file patch 1 (p1.bps) made has 4096 bytes with CRC-32 " +
                       Crc(first) + "\n");
  EXPECT_FALSE(dir.exists("other.sfc"));
}

TEST(Chain, WhatTellsOfOnePatchIsRefusedWithAChain) {
  ScratchDir dir;
  const std::string usage =
      "\nusage: zembrix-convert [--name NAME] [--header skip] [--reverse] [--facts] [-o FILE] PATCH FILE | --apply "
      "NEW [--header skip] [--reverse] [--facts] PATCH... FILE | --to ips|ups|bps|vcdiff [--file NAME] [-o FILE] | "
      "--help | --version\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--apply", "new.bin", "--reverse", "a.ups", "b.ups", "f.bin"},
       "zembrix-convert: option '--reverse' turns back what one patch makes, not a chain: apply each UPS patch of the "
       "chain with --reverse, the last one first" +
           usage},
      {{"--apply", "new.bin", "a.ups", "b.ups", "f.bin", "--facts"},
       "zembrix-convert: option '--facts' tells of one patch read, not of a chain" + usage},
      {{"--apply", "new.bin", "f.bin"},
       "zembrix-convert: expected PATCH and FILE, or a chain of patches and FILE" + usage},
      {{"a.ups", "b.ups", "f.bin"}, "zembrix-convert: expected two files, PATCH and FILE" + usage},
  };
  for (const auto& c : cases) {
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, 64) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(Listed(dir).empty());
}

TEST(Chain, TheBreakKeyOrASignalLeavesNoFileBehind) {
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "the tool that runs the program takes the signals' timing";
  // Patches that each copy 32 MiB: a chain of eight lasts long enough to be caught under way, with
  // NEW's hidden file and a step's beside it; one patch, with NEW's.
  const size_t size = size_t{32} << 20;
  const std::string file = PatternBytes(size, 3);
  const std::string copy =
      Sealed("BPS1" + Varint(size) + Varint(size) + Varint(0) + Varint((size - 1) << 2 | 0), file, file);
  struct Case {
    int number;
    size_t patches;
    long hidden;
  };
  const Case cases[] = {{SIGINT, 8, 2}, {SIGTERM, 8, 2}, {SIGHUP, 8, 2}, {SIGINT, 1, 1}};
  for (const auto& c : cases) {
    std::string what = std::string(strsignal(c.number)) + ", " + std::to_string(c.patches) + " patches";
    ScratchDir dir;
    dir.write("f.bin", file);
    dir.write("copy.bps", copy);
    std::vector<std::string> args = {"--apply", "new.bin"};
    args.insert(args.end(), c.patches, "copy.bps");
    args.push_back("f.bin");
    Running running = StartProgram(kConvert, dir.path(), -1, args);
    bool seen = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !seen && std::chrono::steady_clock::now() < deadline;) {
      std::vector<std::string> names = Listed(dir);
      seen = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }) >= c.hidden;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    kill(running.pid, c.number);
    RunResult r = Finish(running);
    ASSERT_TRUE(seen) << what << ": no file was seen under way";
    if (r.status == 0) {
      ADD_FAILURE() << what << ": the run ended before the signal came";
      continue;
    }
    EXPECT_EQ(r.signal, c.number) << what << ": " << r.err;
    EXPECT_EQ(Listed(dir), (std::vector<std::string>{"copy.bps", "f.bin"})) << what;
  }
}
