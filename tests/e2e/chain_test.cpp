// End-to-end: chains of patches. zembrix-convert --apply NEW PATCH PATCH... FILE applies them, each
// to what the one before made and checked against it as its format can, and writes NEW once, at
// the end; a step that does not fit is named with its place, and no file is left behind it,
// whether the chain fails, is refused or is ended by a signal. zembrix-diff --to FORMAT --chain
// PATCH... FILE makes the one patch that does what the chain does, scripts among its patches, and
// lists where the patches conflict: refused, or the later patch's bytes standing.
#include <gtest/gtest.h>
#include <pty.h>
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

// The patch of `format` that turns `from` into `to`, of any sizes, as zembrix-diff makes it.
std::string PatchOf(const std::string& format, const std::string& from, const std::string& to) {
  ScratchDir dir;
  dir.write("A.BIN", from);
  dir.write("B.BIN", to);
  RunResult r = RunProgram(kDiff, dir.path(), {.args = {"--to", format, "-o", "P", "A.BIN", "B.BIN"}});
  // A function that returns a value cannot use ASSERT, so a failure is recorded here and the test
  // goes on with whatever P holds.
  EXPECT_EQ(r.status, 0) << r.err;
  return dir.read("P");
}

// `bytes` with each of `offsets` changed.
std::string Changed(std::string bytes, std::initializer_list<size_t> offsets) {
  // XOR with a value other than 0 is sure to change the byte, whatever it held; naming an offset
  // twice would put it back. Each offset must lie inside bytes.
  for (size_t at : offsets) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
  return bytes;
}

// Eight digits and the closing zero fill the nine characters exactly.
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// An IPS patch of one record: three bytes of offset, two of length, the data. Ips(10, "AB") holds
// 00 00 0A 00 02 41 42 between PATCH and EOF. The high length byte is fixed at 0, so bytes must be
// 1 to 255 long; a length of 0 would mean a run record.
std::string Ips(size_t offset, const std::string& bytes) {
  return "PATCH" + Bytes({int(offset >> 16), int(offset >> 8 & 0xFF), int(offset & 0xFF), 0, int(bytes.size())}) +
         bytes + "EOF";
}

// A file to lay in the scratch directory; the name also serves as the argument, so messages repeat
// it as given.
struct Named {
  std::string name;
  std::string bytes;
};

// The note of a patch that checks nothing of what it is applied to.
std::string ChecksNothing(const std::string& place, const std::string& patch, const std::string& file) {
  return "zembrix-convert: note: " + place + ": " + patch + " checks nothing of " + file + ": it cannot tell whether " +
         file + " is the file it is for; compare new.bin with the checksum the patch's author gives\n";
}

// The order of patches is the order in which they are applied. The names new.bin and f.bin are
// fixed here, and the expected messages count on them.
std::vector<std::string> ApplyArgs(const std::vector<Named>& patches) {
  std::vector<std::string> args = {"--apply", "new.bin"};
  for (const Named& patch : patches) args.push_back(patch.name);
  args.push_back("f.bin");
  return args;
}

}  // namespace

// The contents after each step are worked out in the test, and the next patch is made from exactly
// those bytes. A checked patch late in the chain thus also proves the step before it.
TEST(Chain, EveryPatchIsAppliedToWhatTheOneBeforeMade) {
  const std::string file = PatternBytes(300, 1);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  // The sizes go from 300 to 304 with the tail and then down to 200, so the steps of the first
  // case work on three different sizes.
  const std::string grown = Changed(ipsMade, {100}) + "tail";
  const std::string shrunk = grown.substr(0, 200);
  const std::string upsMade = Changed(file, {0, 1, 2, 299});
  const std::string ipsOnUps = upsMade.substr(0, 50) + "xyz" + upsMade.substr(53);
  const std::string bpsMade = Changed(file, {7}) + PatternBytes(50, 2);
  // Offset 340 lies in the 50 bytes that the BPS step added to the 300, so this UPS patch fits
  // only if the growth was passed on.
  const std::string upsOnBps = Changed(bpsMade, {8, 340});
  const std::string bpsOnUps = Changed(upsOnBps, {9}).substr(0, 120);
  // The second IPS patch writes three bytes, two of which the first wrote already.
  const std::string partly = ipsMade.substr(0, 10) + "ABC" + ipsMade.substr(13);
  // What a step made has no file name the user knows, so messages describe it by the patch that
  // made it.
  const std::string notFile = "the file patch 1 (a.ips) made";
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string made;
    std::string notes;
  };
  // Only the IPS steps bring a note, in the order of the steps. In the last case the step that
  // finds 2 of its 3 bytes present gets two notes, the doubt first, and is still applied.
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
    // The complete listing expected afterwards. It is sorted to match dir.names(), which lists
    // hidden files too, so a leftover from a step would show.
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
    EXPECT_EQ(dir.names(), names) << c.what;
  }
}

// The messages are compared in full, so each case fixes which step is blamed as well as why.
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
  // Where args is empty, the command line is built from patches by ApplyArgs; the last two cases
  // need one of their own.
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string err;
    std::vector<std::string> args = {};
  };
  // Two cases pin an order of checks. With x.bps first and notes.txt last, the complaint is about
  // patch 3, so all patches are recognised before the first is applied. With b.bps twice, the
  // second finds its own result and is told as patched already, not as made for another file.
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
       "zembrix-convert: patch 3 of 3: notes.txt is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, "
       "IPS32 or BDF patch: it begins "
       "with "
       "neither "
       "PATCH, UPS1, BPS1, the bytes D6 C3 C4 00, PPF, NINJA2, APS10, APS1, PMSR, IPS32 nor BSDIFF40; a DPS patch is "
       "known by "
       "its name, "
       "which ends in "
       ".dps\n"},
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
    // NEW exists beforehand with content of its own, which a failed chain must leave as it was.
    dir.write("new.bin", "as it was");
    for (const Named& patch : c.patches) dir.write(patch.name, patch.bytes);
    // Taken once all inputs are laid, so any difference afterwards is something the run made or
    // removed.
    std::vector<std::string> before = dir.names();
    RunResult r = Convert(dir, c.args.empty() ? ApplyArgs(c.patches) : c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(dir.read("new.bin"), "as it was") << c.what;
    EXPECT_EQ(dir.read("f.bin"), file) << c.what;
    EXPECT_EQ(dir.names(), before) << c.what << ": a file was left";
  }
  // Without a NEW before it, none is made.
  ScratchDir dir;
  dir.write("f.bin", file);
  dir.write("a.ips", ips.bytes);
  dir.write("b.bps", forFile.bytes);
  // The first step succeeds and the second does not fit, so there is a result to discard when the
  // chain stops.
  EXPECT_EQ(Convert(dir, {"--apply", "new.bin", "a.ips", "b.bps", "f.bin"}).status, 1);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ips", "b.bps", "f.bin"}));
}

TEST(Chain, TheFirstPatchAloneIsFittedToFileAndNewKeepsItsHeader) {
  // 512 bytes of header before a body of 4096 make 4608, which is 512 over a multiple of 1024, the
  // usual sign of a copier header.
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
  // Both patches are made from contents without the header. The first is fitted by moving past it;
  // the second meets what the first made, which has no header either.
  dir.write("p1.bps", PatchOf("bps", body, first));
  dir.write("p2.ups", PatchOf("ups", first, second));
  RunResult r = Convert(dir, {"--apply", "new.sfc", "p1.bps", "p2.ups", "game.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, lead + "p1.bps" + past);
  // The header is put back before the result of the last step, so NEW has 4608 bytes again.
  EXPECT_TRUE(dir.read("new.sfc") == header + second);

  // --header skip is FILE's: the first patch's offsets start past it, the second's count in what the
  // first made.
  dir.write("i1.ips", Ips(0x10, "Z"));
  dir.write("i2.ips", Ips(0x20, "Y"));
  // IPS patches carry no checksum that could show which layout they are for, so the header is
  // named by option. Offset 0x10 of i1.ips means 0x210 of game.sfc; offset 0x20 of i2.ips counts
  // in the headerless result and ends up at 0x220 of NEW.
  r = Convert(dir, {"--apply", "new.sfc", "--header", "skip", "i1.ips", "i2.ips", "game.sfc"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string skipped = body;
  skipped[0x10] = 'Z';
  skipped[0x20] = 'Y';
  // The note on the header comes once, for patch 1, while each of the two IPS patches gets its own
  // note that it checks nothing.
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
  // The output has a new name because new.sfc is there from the runs above and could not show that
  // nothing was written.
  r = Convert(dir, {"--apply", "other.sfc", "p1.bps", "p2h.ups", "game.sfc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: patch 2 of 2: p2h.ups is for another file: it expects 4608 bytes with CRC-32 " +
                       Crc(header + first) + "; the file patch 1 (p1.bps) made has 4096 bytes with CRC-32 " +
                       Crc(first) + "\n");
  EXPECT_FALSE(dir.exists("other.sfc"));
}

// None of the files named exists in the empty directory, so status 64 with these messages shows
// that the arguments are judged before any file is opened.
TEST(Chain, WhatTellsOfOnePatchIsRefusedWithAChain) {
  ScratchDir dir;
  const std::string& usage = kConvertUsage;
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
  EXPECT_TRUE(dir.names().empty());
}

TEST(Chain, WhereMemoryRunsOutNoFileIsLeftBehind) {
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "a dynamically linked program needs more address space";
  ScratchDir dir;
  dir.write("f.bin", std::string(65536, '\0'));
  dir.write("a.ips", Ips(1, "x"));
  dir.write("b.ips", Ips(2, "y"));
  // A million records that overlap are sorted out in tables that do not fit in 40 MB.
  std::string big = "PATCH";
  // Offsets run downwards and wrap within the 65536 bytes of the file, starting at 1000000 % 65536
  // = 16960. Each is written about 15 times, so the records are neither in order nor apart. At 6
  // bytes each they make a patch of about 6 MB, well below the limit itself.
  for (int i = 0; i < 1000000; ++i) {
    int at = (1000000 - i) % 65536;
    big += Bytes({at >> 16, at >> 8 & 0xFF, at & 0xFF, 0, 1, 0x41});
  }
  dir.write("big.ips", big + "EOF");
  // The limit is on address space, set by prlimit for this one run. The two small patches come
  // first, so the step that runs out of memory is not the first of the chain.
  RunResult r = RunProgram(kConvert, dir.path(),
                           {.wrapper = {"prlimit", "--as=40000000", "--"},
                            .args = {"--apply", "new.bin", "a.ips", "b.ips", "big.ips", "f.bin"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: out of memory\n");
  // Neither NEW nor a hidden file may remain, although the program could not finish its work.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ips", "b.ips", "big.ips", "f.bin"}));
}

TEST(Chain, TheBreakKeyOrASignalLeavesNoFileBehind) {
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "the tool that runs the program takes the signals' timing";
  // Patches that each copy 32 MiB: a chain of eight lasts long enough to be caught under way, with
  // NEW's hidden file and a step's beside it; one patch, with NEW's.
  const size_t size = size_t{32} << 20;
  const std::string file = PatternBytes(size, 3);
  // One SourceRead action covers the whole file: its number is (length - 1) << 2, with 0 in the
  // low bits for the kind. Source and target are the same bytes, so this tiny patch fits again
  // after each step and can be repeated to make the chain as long as needed.
  const std::string copy =
      Sealed("BPS1" + Varint(size) + Varint(size) + Varint(0) + Varint((size - 1) << 2 | 0), file, file);
  // hidden is how many names beginning with a dot must be seen before the signal is sent: 2 in a
  // chain, 1 with a single patch.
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
    // Looks at the directory about every 100 microseconds, for 10 seconds at most. The signal must
    // come while the hidden files exist, or the test would say nothing about removing them.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !seen && std::chrono::steady_clock::now() < deadline;) {
      std::vector<std::string> names = dir.names();
      seen = std::count_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }) >= c.hidden;
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Sent even if nothing was seen, and Finish is called before the ASSERT, so that leaving the
    // test early does not leave the program running.
    kill(running.pid, c.number);
    RunResult r = Finish(running);
    ASSERT_TRUE(seen) << what << ": no file was seen under way";
    // A run that got to its end wrote NEW rightly, so the checks below do not apply; the case is
    // recorded as failed and the next one is tried.
    if (r.status == 0) {
      ADD_FAILURE() << what << ": the run ended before the signal came";
      continue;
    }
    // The program must die of the signal itself, which a parent process can tell from an ordinary
    // exit, and must have removed its files before that.
    EXPECT_EQ(r.signal, c.number) << what << ": " << r.err;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"copy.bps", "f.bin"})) << what;
  }
}

// --- zembrix-diff --chain ----------------------------------------------------------------------

namespace {

// Takes the other options, such as a wrapper, from base; args replaces any arguments that base
// holds.
RunResult DiffChain(const ScratchDir& dir, std::vector<std::string> args, const RunOptions& base = {}) {
  RunOptions options = base;
  options.args = std::move(args);
  return RunProgram(kDiff, dir.path(), options);
}

// "0x41", as the conflicts show a byte.
std::string HexByte(char byte) {
  char text[5];
  // The cast keeps a byte of 0x80 or more from being extended with its sign, which would print as
  // 0xFFFFFF99 where char is signed.
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(byte));
  return text;
}

// A script's line that changes the byte at `offset` of `bytes` to `now`, its old value the byte's.
std::string ChangeLine(const std::string& bytes, size_t offset, int now) {
  // The offset is written in hexadecimal: offset 50 changed to 0x99 gives PATCHBYTE=32 CHANGE, the
  // old value, TO 99. The old value is read from bytes, so the caller chooses which state of the
  // file the script expects, and offset must lie inside it.
  char line[64];
  std::snprintf(line, sizeof line, "PATCHBYTE=%zX CHANGE %02X TO %02X", offset,
                static_cast<unsigned char>(bytes[offset]), now);
  return line;
}

// The files of a chain, laid in `dir`, and the arguments that name them.
std::vector<std::string> LayChain(const ScratchDir& dir, const std::vector<Named>& patches, const std::string& file,
                                  std::vector<std::string> lead) {
  // lead holds the options and comes back with the patches in their order and f.bin last, the
  // order in which --chain wants them.
  dir.write("f.bin", file);
  for (const Named& patch : patches) {
    dir.write(patch.name, patch.bytes);
    lead.push_back(patch.name);
  }
  lead.push_back("f.bin");
  return lead;
}

// %N stands for the number of conflicts and is filled in by WithCount, also when fewer are listed
// than were found.
const std::string kRefused =
    "zembrix-diff: the chain's patches conflict (%N in all): no patch is written; with --chain-conflicts later-wins "
    "the "
    "later patch's bytes stand\n";
const std::string kLaterWon =
    "zembrix-diff: note: the later patch's bytes stand where the chain's patches conflict (%N in all)\n";

// Works on a copy, so the two constants keep their %N for the next case. The line must contain it:
// replace throws at a position that was not found.
std::string WithCount(std::string line, uint64_t count) {
  return line.replace(line.find("%N"), 2, std::to_string(count));
}

}  // namespace

// The one patch is judged by its effect and not by its bytes: applied to the untouched f.bin it
// must give what the three steps give together, in every format tried.
TEST(DiffChain, AChainOfMixedPatchesAndAScriptBecomesOnePatchOfEachFormat) {
  const std::string file = PatternBytes(300, 1);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  const std::string grown = Changed(ipsMade, {100}) + "tail";
  std::string made = grown;
  made[50] = '\x99';
  // The script expects 304 bytes, the 300 of FILE and the 4 the BPS patch added, so it fits only
  // as the third step. It names F.BIN where the chain is given f.bin, and the run must still go
  // through.
  const std::vector<Named> chain = {
      {"a.ips", Ips(10, "AB")},
      {"g.bps", PatchOf("bps", ipsMade, grown)},
      {"fix.pat", Lines({"; made by hand", "FILENAME=F.BIN", "FILESIZE=304", ChangeLine(grown, 50, 0x99)})},
  };
  for (const char* format : {"ips", "ups", "bps", "vcdiff"}) {
    ScratchDir dir;
    RunResult r = DiffChain(dir, LayChain(dir, chain, file, {"--to", format, "-o", "all.p", "--chain"}));
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err, "") << format;
    EXPECT_EQ(r.out, "") << format;
    ASSERT_EQ(Convert(dir, {"--apply", "new.bin", "all.p", "f.bin"}).status, 0) << format;
    EXPECT_TRUE(dir.read("new.bin") == made) << format;
    EXPECT_EQ(dir.read("f.bin"), file) << format;
  }
  // To a pipe on standard output; and one patch alone becomes a patch of another format.
  ScratchDir dir;
  // Without -o the patch goes to standard output, here a pipe; it is then saved and applied like
  // the others. This call also lays a.ips and f.bin for the run with one patch below.
  RunResult piped = DiffChain(dir, LayChain(dir, chain, file, {"--chain", "--to", "bps"}));
  EXPECT_EQ(piped.status, 0) << piped.err;
  dir.write("piped.bps", piped.out);
  ASSERT_EQ(Convert(dir, {"--apply", "new.bin", "piped.bps", "f.bin"}).status, 0);
  EXPECT_TRUE(dir.read("new.bin") == made);
  ASSERT_EQ(DiffChain(dir, {"--to", "ups", "-o", "one.ups", "--chain", "a.ips", "f.bin"}).status, 0);
  ASSERT_EQ(Convert(dir, {"--apply", "one.bin", "one.ups", "f.bin"}).status, 0);
  EXPECT_EQ(dir.read("one.bin"), ipsMade);
}

// Each case runs twice over the same files. The conflicts listed must be the same both times; only
// the last line, the status and whether a patch is written depend on --chain-conflicts.
TEST(DiffChain, ConflictsAreListedAndRefusedUnlessTheLaterPatchIsToWin) {
  const std::string file = PatternBytes(200, 2);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  // Made for FILE: the byte after the IPS patch's "A" and one of its own, every other byte copied
  // from the file it is applied to.
  std::string forFile = file;
  forFile[11] = 'X';
  forFile[150] = 'Y';
  // Written by hand to fix which bytes are copied and which are stored. It copies 11 bytes, stores
  // X at 11, copies 138, stores Y at 150 and copies 49: 11 + 1 + 138 + 1 + 49 = 200. The checksums
  // are those of FILE and forFile, so it is valid for FILE alone.
  const std::string bps =
      Sealed("BPS1" + Varint(200) + Varint(200) + Varint(0) + Varint(10 << 2 | 0) + Varint(0 << 2 | 1) + "X" +
                 Varint(137 << 2 | 0) + Varint(0 << 2 | 1) + "Y" + Varint(48 << 2 | 0),
             file, forFile);
  // The same plan in VCDIFF: code 19 copies and code 1 adds, each with its size after it. The
  // copies start at 0, 12 and 151 of the source, and X and Y are the added data.
  const std::string vcdiff =
      kVcdiffHead + VcdiffWindow(200, forFile, "XY", Bytes({19, 11, 1, 1, 19}) + Vint(138) + Bytes({1, 1, 19, 49}),
                                 Vint(0) + Vint(12) + Vint(151));
  // Applied to what the IPS patch made, the first copy carries that patch's A at offset 10 along,
  // while X replaces its B at 11. Y falls where no earlier patch wrote, so it is no conflict.
  std::string laterFile = ipsMade;
  laterFile[11] = 'X';
  laterFile[150] = 'Y';
  // Being made for FILE as it was counts as a conflict of its own, next to the byte at 0xB, which
  // gives the count of 2.
  const std::string madeForFile =
      "zembrix-diff: conflict: patch 2 (x.p) is made for f.bin as it was, not for the file "
      "patch 1 (a.ips) made\n"
      "zembrix-diff: conflict: offset 0xB: patch 2 (x.p) writes 0x58 where patch 1 "
      "(a.ips) wrote 0x42\n";
  std::string scriptWon = ipsMade;
  scriptWon[10] = '\x99';
  std::string thirty;
  std::string thirtyOther;
  // The two runs of 30 bytes start at 0x61 and 0x41 and stay 0x20 apart, so they differ at each
  // offset and make 30 conflicts.
  for (int i = 0; i < 30; ++i) {
    thirty += static_cast<char>('a' + i);
    thirtyOther += static_cast<char>('A' + i);
  }
  std::string many;
  // Only the first 20 conflicts are listed, from 0x64 to 0x77; a last line counts the other 10.
  for (int i = 0; i < 20; ++i) {
    char offset[8];
    std::snprintf(offset, sizeof offset, "0x%X", 100 + i);
    many += std::string("zembrix-diff: conflict: offset ") + offset + ": patch 2 (d.ips) writes " +
            HexByte(thirtyOther[i]) + " where patch 1 (c.ips) wrote " + HexByte(thirty[i]) + "\n";
  }
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string conflicts;  // the lines that list them
    uint64_t count;
    std::string laterWins;  // what the chain makes where the later patch wins
  };
  // What counts is a byte an earlier patch wrote and a later one writes differently. CD at 11
  // overlaps AB at 10 in one byte, so there is one conflict, not two. Writing FILE's own value
  // back is one as well, though the result then equals FILE at that byte.
  const Case cases[] = {
      {"two IPS patches write the same byte",
       {{"a.ips", Ips(10, "AB")}, {"b.ips", Ips(11, "CD")}},
       "zembrix-diff: conflict: offset 0xB: patch 2 (b.ips) writes 0x43 where patch 1 (a.ips) wrote 0x42\n",
       1,
       ipsMade.substr(0, 11) + "CD" + ipsMade.substr(13)},
      {"a later patch writes FILE's byte back",
       {{"a.ips", Ips(10, "AB")}, {"b.ips", Ips(10, file.substr(10, 1))}},
       "zembrix-diff: conflict: offset 0xA: patch 2 (b.ips) writes " + HexByte(file[10]) +
           " where patch 1 (a.ips) wrote 0x41\n",
       1,
       file.substr(0, 11) + "B" + file.substr(12)},
      {"a script's old value is FILE's, where an earlier patch wrote",
       {{"a.ips", Ips(10, "AB")}, {"s.pat", Lines({"FILENAME=f.bin", ChangeLine(file, 10, 0x99)})}},
       "zembrix-diff: conflict: offset 0xA: patch 2 (s.pat) expects " + HexByte(file[10]) +
           " in its line 2 where patch 1 (a.ips) wrote 0x41\n",
       1,
       scriptWon},
      {"a BPS patch made for FILE as it was", {{"a.ips", Ips(10, "AB")}, {"x.p", bps}}, madeForFile, 2, laterFile},
      {"a VCDIFF patch made for FILE as it was",
       {{"a.ips", Ips(10, "AB")}, {"x.p", vcdiff}},
       madeForFile,
       2,
       laterFile},
      {"thirty bytes written twice",
       {{"c.ips", Ips(100, thirty)}, {"d.ips", Ips(100, thirtyOther)}},
       many + "zembrix-diff: and 10 more conflicts\n",
       30,
       file.substr(0, 100) + thirtyOther + file.substr(130)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    RunResult refused = DiffChain(dir, LayChain(dir, c.patches, file, {"--to", "bps", "-o", "all.bps", "--chain"}));
    EXPECT_EQ(refused.status, 1) << c.what;
    EXPECT_EQ(refused.err, c.conflicts + WithCount(kRefused, c.count)) << c.what;
    EXPECT_FALSE(dir.exists("all.bps")) << c.what;
    // Names the two patches laid by the refused run above, so each case must have exactly two.
    RunResult won = DiffChain(dir, {"--to", "bps", "-o", "all.bps", "--chain-conflicts", "later-wins", "--chain",
                                    c.patches[0].name, c.patches[1].name, "f.bin"});
    EXPECT_EQ(won.status, 0) << c.what << ": " << won.err;
    EXPECT_EQ(won.err, c.conflicts + WithCount(kLaterWon, c.count)) << c.what;
    ASSERT_EQ(Convert(dir, {"--apply", "new.bin", "all.bps", "f.bin"}).status, 0) << c.what;
    EXPECT_TRUE(dir.read("new.bin") == c.laterWins) << c.what;
  }
}

// Overlapping is no conflict in itself: b.ips writes the B that a.ips already put at offset 11,
// and the script's old value is the one it finds.
TEST(DiffChain, PatchesThatMeetWithoutChangingAByteTwiceDoNotConflict) {
  const std::string file = PatternBytes(200, 2);
  std::string made = file;
  made[10] = 'A';
  made[11] = 'B';
  made[20] = 'Z';
  // The second writes the same byte the first wrote, and a byte of its own; a script made for
  // what they made expects their bytes.
  const std::vector<Named> chain = {
      {"a.ips", Ips(10, "AB")},
      {"b.ips", Ips(11, "B")},
      {"c.ips", Ips(20, "Z")},
      {"s.pat", Lines({"FILENAME=f.bin", ChangeLine(made, 30, 0x31)})},
  };
  // Set only after the chain is built, because ChangeLine reads the old value at offset 30 from
  // made.
  made[30] = '1';
  ScratchDir dir;
  RunResult r = DiffChain(dir, LayChain(dir, chain, file, {"--to", "ips", "-o", "all.ips", "--chain"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(Convert(dir, {"--apply", "new.bin", "all.ips", "f.bin"}).status, 0);
  EXPECT_EQ(dir.read("new.bin"), made);
}

// later-wins settles conflicts between patches and nothing else. These faults must end the run
// with the same message under both settings.
TEST(DiffChain, AStepThatDoesNotFitIsNamedWithItsPlaceWhateverWins) {
  const std::string file = PatternBytes(100, 4);
  const std::string ipsMade = file.substr(0, 10) + "AB" + file.substr(12);
  std::string upsMade = file;
  upsMade[60] = 'U';
  const Named ips = {"a.ips", Ips(10, "AB")};
  const std::string made = "the file patch 1 (a.ips) made";
  // The expected line numbers show how a script is counted: a comment counts, so the line after ";
  // first" is 2, while an empty line does not, so X after one is 2 as well.
  const std::string lead = "zembrix-diff: patch 2 of 2: s.pat, a zembrix script: line ";
  auto script = [](std::initializer_list<std::string> lines) { return Named{"s.pat", Lines(lines)}; };
  struct Case {
    const char* what;
    std::vector<Named> patches;
    std::string err;
  };
  // Numbers sit just outside what fits: offset 0x64 is 100, the first past 100 bytes, and $65 is
  // 101. For the wrong old value, XOR with 1 gives one that the byte at 0x20, 32 in decimal,
  // cannot have. The UPS case lists its conflict and still fails, since its differences give sense
  // only on the original bytes.
  const Case cases[] = {
      {"a BPS patch for another file",
       {ips, {"x.bps", PatchOf("bps", "other", "thing")}},
       "zembrix-diff: patch 2 of 2: x.bps is for another file: it expects 5 bytes with CRC-32 " + Crc("other") + "; " +
           made + " has 100 bytes with CRC-32 " + Crc(ipsMade) + "\n"},
      {"a UPS patch made for FILE as it was",
       {ips, {"u.ups", PatchOf("ups", file, upsMade)}},
       "zembrix-diff: conflict: patch 2 (u.ups) is made for f.bin as it was, not for " + made +
           "\n"
           "zembrix-diff: patch 2 of 2: u.ups cannot be applied to bytes other than those it is made for: UPS patches "
           "hold what they change as differences from them; give it first in the chain\n"},
      {"an empty file",
       {ips, script({})},
       "zembrix-diff: patch 2 of 2: s.pat, a zembrix script, has no FILENAME line: it patches nothing\n"},
      {"a line without '='",
       {ips, script({"FILENAME=f.bin", "", "X"})},
       lead + "2 has no '=', which zembrix reports as an illegal command line\n"},
      {"a PATCHBYTE line with no file open",
       {ips, script({"; first", ChangeLine(ipsMade, 1, 2)})},
       lead + "2 comes before any FILENAME line, with no file open\n"},
      {"standard input",
       {ips, script({"FILENAME="})},
       lead + "1 names standard input (an empty FILENAME), which is no file of the chain\n"},
      {"a second file",
       {ips, script({"FILENAME=f.bin", "FILENAME=OTHER.BIN"})},
       lead + "2 names a second file, OTHER.BIN: a script in a chain patches one file\n"},
      {"a faulty PATCHBYTE line",
       {ips, script({"FILENAME=f.bin", "PATCHBYTE=1 CHANGE 00 TO 1G"})},
       lead + "2 is a PATCHBYTE line that zembrix reports as faulty: its new value is not hexadecimal, or something "
              "follows it\n"},
      {"an offset past the end",
       {ips, script({"FILENAME=f.bin", "PATCHBYTE=64 CHANGE 00 TO 01"})},
       lead + "2 patches offset 0x64, past the end of " + made + " (100 bytes)\n"},
      {"a byte its own earlier line wrote",
       {ips, script({"FILENAME=f.bin", ChangeLine(ipsMade, 5, 0x77), ChangeLine(ipsMade, 5, 0x78)})},
       lead + "3 expects " + HexByte(ipsMade[5]) + " at offset 0x5, where an earlier line of it wrote 0x77\n"},
      {"another size",
       {ips, script({"FILENAME=f.bin", "FILESIZE=$65"})},
       "zembrix-diff: patch 2 of 2: s.pat does not fit " + made + ": its line 2 expects 101 bytes, and it has 100\n"},
      {"an old value that no patch wrote",
       {ips, script({"FILENAME=f.bin",
                     "PATCHBYTE=20 CHANGE " + HexByte(static_cast<char>(file[32] ^ 1)).substr(2) + " TO 00"})},
       "zembrix-diff: patch 2 of 2: s.pat does not fit " + made + ": its line 2 expects " +
           HexByte(static_cast<char>(file[32] ^ 1)) + " at offset 0x20, where it has " + HexByte(file[32]) + "\n"},
  };
  for (const auto& c : cases) {
    for (bool laterWins : {false, true}) {
      ScratchDir dir;
      std::vector<std::string> lead = {"--to", "bps", "-o", "all.bps", "--chain"};
      if (laterWins) lead.insert(lead.end(), {"--chain-conflicts", "later-wins"});
      RunResult r = DiffChain(dir, LayChain(dir, c.patches, file, lead));
      EXPECT_EQ(r.status, 1) << c.what;
      EXPECT_EQ(r.err, c.err) << c.what << (laterWins ? ", later-wins" : "");
      // The patches and f.bin account for all names; one more would be an output or a leftover.
      EXPECT_EQ(dir.names().size(), c.patches.size() + 1) << c.what << ": a file was made";
    }
  }
}

TEST(DiffChain, TheOutputIsRefusedWhereItWouldReplaceAnInputOrCannotTakeAPatch) {
  ScratchDir dir;
  dir.write("f.bin", PatternBytes(100, 5));
  dir.write("a.ips", Ips(10, "AB"));
  // The link has a name that is not among the inputs but leads to one, so the check must compare
  // the files reached and not the names; the message names a.ips.
  ASSERT_EQ(symlink("a.ips", dir.at("link.ips").c_str()), 0);
  const std::string& usage = kDiffUsage;
  const std::string reads = ", which it reads: give another output file\n";
  // The program's path arrives as $0 and its arguments as $@. The shell closes standard output and
  // then becomes the program by exec, so the status seen is the program's own.
  const std::vector<std::string> closed = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
  int master = -1;
  int slave = -1;
  char terminal[64] = "";
  // openpty also gives the path of the terminal, which the second wrapper opens as standard
  // output. Both ends stay open here until all cases are done, so the terminal exists for the
  // whole loop.
  ASSERT_EQ(openpty(&master, &slave, terminal, nullptr, nullptr), 0);
  const std::vector<std::string> onTerminal = {"sh", "-c", std::string("exec \"$0\" \"$@\" >") + terminal};
  struct Case {
    std::vector<std::string> wrapper;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Status 1 goes with an output that cannot be used, status 64 with a wrong command line, which
  // is followed by the usage text. With f.bin as the only name after --chain, it is taken as FILE
  // and no patch is left.
  const Case cases[] = {
      {{},
       {"--to", "bps", "-o", "f.bin", "--chain", "a.ips", "f.bin"},
       1,
       "zembrix-diff: -o f.bin would replace f.bin" + reads},
      {{},
       {"--to", "bps", "-o", "link.ips", "--chain", "a.ips", "f.bin"},
       1,
       "zembrix-diff: -o link.ips would replace a.ips" + reads},
      {closed,
       {"--to", "bps", "--chain", "a.ips", "f.bin"},
       1,
       "zembrix-diff: standard output was closed when the program started: give -o FILE\n"},
      {onTerminal,
       {"--to", "bps", "--chain", "a.ips", "f.bin"},
       1,
       "zembrix-diff: the patch is binary and standard output is a terminal: give -o FILE, or send standard output "
       "elsewhere\n"},
      {{},
       {"--chain", "a.ips", "f.bin"},
       64,
       "zembrix-diff: option '--chain' makes a patch of the chain: it goes with --to" + usage},
      {{},
       {"--to", "bps", "--chain-conflicts", "later-wins", "a.ips", "f.bin"},
       64,
       "zembrix-diff: option '--chain-conflicts' goes with --chain" + usage},
      {{},
       {"--to", "bps", "--chain", "--chain-conflicts", "first-wins", "a.ips", "f.bin"},
       64,
       "zembrix-diff: option '--chain-conflicts': its value is refuse or later-wins" + usage},
      {{},
       {"--to", "bps", "--chain", "f.bin"},
       64,
       "zembrix-diff: with --chain, expected a patch or more, then FILE" + usage},
  };
  for (const auto& c : cases) {
    // The cases that need a shell around the program are left out when a tool already wraps every
    // run; the others still run.
    if (!c.wrapper.empty() && ToolWrapsEveryRun()) continue;
    RunResult r = DiffChain(dir, c.args, {.wrapper = c.wrapper});
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "") << c.err;
  }
  close(master);
  close(slave);
  // All cases share this directory, so one listing at the end covers them together, the link
  // included.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ips", "f.bin", "link.ips"})) << "a file was made or left";
}
