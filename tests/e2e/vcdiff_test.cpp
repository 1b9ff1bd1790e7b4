// End-to-end: zembrix-convert reads the VCDIFF patches that xdelta3 makes, in every setting it
// offers, as xdelta3 itself reads them; writes ones that xdelta3 applies and checks; and tells a
// file the patch does not fit. xdelta3 is the oracle here, as zlib is for the CRC-32.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/xdelta.h"
#include "support/zembrix_run.h"

namespace {

// Files of a few kinds, and another version of each: bytes changed, and, where `resize`, bytes
// put in and taken out.
struct Pair {
  // Only a label for failure messages, such as "1000 text"; no file gets this name.
  std::string name;
  std::string old;
  std::string now;
};

// Kind 0 is noise over all byte values, kind 1 text from ten characters, and any other kind is
// skewed: four of its seven choices are zero, so long files compress well. The generator is taken
// by reference, so each call continues the same sequence.
std::string Kind(size_t size, int kind, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = kind == 0   ? static_cast<char>(random())
        : kind == 1 ? "abcdefgh \n"[random() % 10]
                    : static_cast<char>("\0\0\0\0\1\2\xFF"[random() % 7]);
  }
  return bytes;
}

std::vector<Pair> Pairs(bool resize) {
  // Fixed seeds give the same files on every run, so a failure can be repeated; the two modes get
  // different files.
  std::mt19937 random(resize ? 31 : 29);
  std::vector<Pair> pairs;
  const std::pair<size_t, int> sizes[] = {{0, 0}, {1, 0}, {1000, 1}, {70000, 0}, {200000, 2}, {300000, 1}};
  for (const auto& [size, kind] : sizes) {
    std::string old = Kind(size, kind, random);
    std::string now = old;
    // One to 50 flips at random places. Two flips at one place cancel out, so the one-byte file
    // can come out unchanged. The empty file is left out because the remainder by its size would
    // divide by zero.
    for (int n = 1 + random() % 50; n > 0 && !now.empty(); --n) now[random() % now.size()] ^= 0x5A;
    if (resize) {
      // Counting down to and including 0 makes one to six edits, so a resized pair gets at least
      // one.
      for (int n = random() % 6; n >= 0; --n) {
        size_t at = now.empty() ? 0 : random() % now.size();
        if (random() % 2 == 0) {
          now.insert(at, Kind(1 + random() % 3000, kind, random));
        } else {
          // The count may reach past the end: erase then stops at the end. `at` is at most the
          // size, which is all that erase asks of it.
          now.erase(at, 1 + random() % 3000);
        }
      }
    }
    if (size == 0 && !resize) now = "";
    pairs.push_back({std::to_string(size) + (kind == 0 ? " random" : kind == 1 ? " text" : " skewed"), old, now});
  }
  return pairs;
}

const char* const kCoders[] = {"none", "lzma", "djw", "fgk"};
// -n leaves out the checksums, -A the application header, and -W sets the window size, so small
// windows and bare patches are covered together with the compression levels.
const std::vector<std::vector<std::string>> kSettings = {
    {"-0"}, {"-1"}, {"-9"}, {"-6", "-n"}, {"-6", "-A"}, {"-9", "-W", "16384"}, {"-3", "-n", "-A", "-W", "16384"}};

// Puts a space before each word, so {"-6", "-n"} becomes " -6 -n" and can follow the coder's name
// directly.
std::string Shown(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += " " + w;
  return out;
}

}  // namespace

TEST(Vcdiff, EveryPatchXdeltaMakesIsReadAsXdeltaReadsIt) {
  if (ToolWrapsEveryRun()) {
    GTEST_SKIP() << "336 patches, each made and read by xdelta3 and read by the converter, are over a thousand runs, "
                    "many minutes under the tool that runs them; the other cases of VCDIFF run under it";
  }
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  int decoded = 0;
  for (bool resize : {false, true}) {
    for (const Pair& p : Pairs(resize)) {
      ScratchDir dir;
      dir.write("old.bin", p.old);
      dir.write("new.bin", p.now);
      for (const char* coder : kCoders) {
        for (const std::vector<std::string>& setting : kSettings) {
          std::vector<std::string> args = {"-e", "-f", "-S", coder};
          args.insert(args.end(), setting.begin(), setting.end());
          args.insert(args.end(), {"-s", "old.bin", "new.bin", "p.vcdiff"});
          std::string what = p.name + (resize ? " resized" : "") + " -S " + coder + Shown(setting);
          ASSERT_EQ(Xdelta(dir, args).status, 0) << what;
          // xdelta3's FGK encoder can write windows that nothing decodes, xdelta3 itself included.
          std::filesystem::remove(dir.at("got.bin"));
          if (Xdelta(dir, {"-d", "-f", "-s", "old.bin", "p.vcdiff", "want.bin"}).status != 0) {
            RunResult r = Convert(dir, {"--apply", "got.bin", "p.vcdiff", "old.bin"});
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_FALSE(dir.exists("got.bin")) << what;
            continue;
          }
          RunResult applied = Convert(dir, {"--apply", "got.bin", "p.vcdiff", "old.bin"});
          ASSERT_EQ(applied.status, 0) << what << ": " << applied.err;
          EXPECT_TRUE(dir.read("got.bin") == dir.read("want.bin")) << what;
          EXPECT_EQ(dir.read("old.bin"), p.old) << what << ": FILE was changed";
          ++decoded;
          if (p.old.size() != p.now.size()) continue;
          // The same change as a script, in place.
          dir.write("GAME.BIN", p.old);
          RunResult script = Convert(dir, {"-o", "ZEMBRIX.PAT", "--name", "GAME.BIN", "p.vcdiff", "GAME.BIN"});
          ASSERT_EQ(script.status, 0) << what << ": " << script.err;
          RunResult run = RunProgram(kZembrix, dir.path());
          EXPECT_EQ(run.status, 0) << what;
          EXPECT_TRUE(dir.read("GAME.BIN") == p.now) << what;
        }
      }
    }
  }
  EXPECT_GT(decoded, 300);
}

TEST(Vcdiff, FilesBeyondTheSourceWindowAndManyTargetWindows) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  // 72 MiB: past xdelta3's 64 MiB source window, in nine 8 MiB target windows.
  std::string old = PatternBytes(72 << 20, 11);
  std::string now = old;
  std::mt19937 random(5);
  for (int i = 0; i < 5000; ++i) now[random() % now.size()] ^= 0x21;
  // From here on the new file's bytes lie 100000 further on than in the old one, and after the cut
  // below 50000 further, so copies have to come from addresses other than their own position.
  now.insert(40 << 20, std::string(100000, 'x'));
  now.erase(70 << 20, 50000);
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  for (const char* coder : {"lzma", "djw"}) {
    ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-S", coder, "-s", "old.bin", "new.bin", "p.vcdiff"}).status, 0);
    RunResult r = Convert(dir, {"--apply", "got.bin", "p.vcdiff", "old.bin"});
    ASSERT_EQ(r.status, 0) << coder << ": " << r.err;
    EXPECT_TRUE(dir.read("got.bin") == now) << coder;
  }
}

TEST(Vcdiff, ItsWrittenPatchesAreAppliedAndCheckedByXdelta) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  // 20 MB: three windows, changes at their edges and in between.
  std::string old = PatternBytes(20000000, 13);
  dir.write("game.bin", old);
  dir.write("orig.bin", old);
  std::string now = old;
  std::string script = "FILENAME=GAME.BIN\r\n";
  // The windows meet at 8388608 and 16777216: the last byte before each edge and the first one
  // after it change, as do the first and last bytes of the file.
  for (uint32_t at : {0u, 1u, 2u, 8388607u, 8388608u, 8388609u, 16777215u, 16777216u, 19999999u}) {
    char line[64];
    auto before = static_cast<unsigned char>(old[at]);
    auto after = static_cast<unsigned char>(before ^ 0x80);
    std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE %02X TO %02X\r\n", at, before, after);
    script += line;
    now[at] = static_cast<char>(after);
  }
  // A run of 300 bytes set to zero. Some may be zero already, so these lines can outnumber the
  // bytes that really change.
  for (uint32_t at = 5000000; at < 5000300; ++at) {
    char line[64];
    std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE %02X TO 00\r\n", at, static_cast<unsigned char>(old[at]));
    script += line;
    now[at] = '\0';
  }
  dir.write("ZEMBRIX.PAT", script);
  // The script says GAME.BIN while the disk has game.bin, so the file is found by ignoring case.
  // GAME.BIN itself must not be written before this step, or its name would be the exact match.
  RunResult to = Convert(dir, {"--to", "vcdiff", "-o", "fix.vcdiff"});
  ASSERT_EQ(to.status, 0) << to.err;
  ASSERT_EQ(Xdelta(dir, {"-d", "-f", "-s", "orig.bin", "fix.vcdiff", "out.bin"}).status, 0);
  EXPECT_TRUE(dir.read("out.bin") == now);
  // Without names given, xdelta3 takes them from the patch: the source's as it is on disk, and a
  // target that is not the source.
  ASSERT_EQ(Xdelta(dir, {"-d", "fix.vcdiff"}).status, 0);
  EXPECT_TRUE(dir.read("game.bin.patched") == now);
  EXPECT_TRUE(dir.read("game.bin") == old);
  // And read back to a script that makes the same change.
  dir.write("GAME.BIN", old);
  // orig.bin supplies the old bytes, while --name puts GAME.BIN into the script as the file to
  // patch.
  RunResult back = Convert(dir, {"-o", "ZEMBRIX.PAT", "--name", "GAME.BIN", "fix.vcdiff", "orig.bin"});
  ASSERT_EQ(back.status, 0) << back.err;
  std::string commands = Commands(dir.read("ZEMBRIX.PAT"));
  size_t differ = 0;
  for (size_t i = 0; i < old.size(); ++i) differ += old[i] != now[i] ? 1 : 0;
  // Two commands besides one for each byte that differs. The nine flips always differ and the run
  // of zeros adds up to 300, so the total lies between 11 and 311.
  EXPECT_EQ(static_cast<size_t>(std::count(commands.begin(), commands.end(), '\n')), 2 + differ);
  // game.bin and GAME.BIN both exist now; the exact name wins, so the run patches GAME.BIN.
  EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0);
  EXPECT_TRUE(dir.read("GAME.BIN") == now);
}

TEST(Vcdiff, AFileThePatchDoesNotFitIsToldWhy) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  // The two halves of the file swapped: applied to what it makes, the copies read the wrong half.
  std::string old = PatternBytes(100000, 3);
  std::string now = old.substr(50000) + old.substr(0, 50000);
  std::string other = old;
  other[50000] ^= 0xFF;
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  dir.write("other.bin", other);
  dir.write("short.bin", old.substr(0, 1000));
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-S", "none", "-s", "old.bin", "new.bin", "p.vcdiff"}).status, 0);
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-n", "-s", "old.bin", "new.bin", "bare.vcdiff"}).status, 0);
  struct Case {
    std::string patch;
    std::string file;
    int status;
    std::string start;  // the start of what is said
  };
  const Case cases[] = {
      {"p.vcdiff", "other.bin", 1,
       "zembrix-convert: p.vcdiff does not fit other.bin: its window at byte 23 makes "
       "bytes whose Adler-32 is "},
      {"p.vcdiff", "short.bin", 1,
       "zembrix-convert: p.vcdiff does not fit short.bin: its window at byte 23 copies "
       "from bytes 50000 to 100000, past its end at 1000\n"},
      {"p.vcdiff", "new.bin", 1, "zembrix-convert: new.bin looks patched already: it is the file p.vcdiff makes\n"},
      // Without checksums a patch cannot tell a wrong file: it is told as honestly as an IPS.
      {"bare.vcdiff", "other.bin", 0, ""},
  };
  for (const auto& c : cases) {
    RunResult r = Convert(dir, {"-o", "OUT.PAT", c.patch, c.file});
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, c.start.size()), c.start) << c.file;
    if (c.status != 0) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.file << ": " << r.err;
      EXPECT_FALSE(dir.exists("OUT.PAT"));
    }
  }
  EXPECT_NE(dir.read("OUT.PAT").find("; the VCDIFF patch carries no checksum: the old bytes below are the file's own"),
            std::string::npos);
}

TEST(Vcdiff, APatchCutShortIsRefusedOrTellsTheSizeItMakes) {
  if (ToolWrapsEveryRun()) {
    GTEST_SKIP() << "every cut of four patches is a run of the converter: hundreds of runs of one reader, minutes "
                    "under the tool that runs them";
  }
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string old = PatternBytes(40000, 7);
  std::string now = old;
  for (size_t at = 0; at < old.size(); at += 997) now[at] ^= 0x44;
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  for (const char* coder : kCoders) {
    ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-S", coder, "-W", "16384", "-s", "old.bin", "new.bin", "p.vcdiff"}).status, 0);
    std::string patch = dir.read("p.vcdiff");
    for (size_t cut = 0; cut < patch.size(); cut += cut < 64 ? 1 : 7) {
      dir.write("cut.vcdiff", patch.substr(0, cut));
      RunResult r = Convert(dir, {"-o", "OUT.PAT", "cut.vcdiff", "old.bin"});
      EXPECT_EQ(r.status, 1) << coder << " cut at " << cut << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << coder << " cut at " << cut << ": " << r.err;
    }
  }
}

// Windows made by hand at the edges of what a window may name: applied where xdelta3 -d applies
// them, to its bytes, and refused where it refuses them, with NEW as it was.
TEST(Vcdiff, HandMadeWindowsAreAppliedWhereXdeltaAppliesThem) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  const std::string old = PatternBytes(1024, 5);
  const std::string copy10 = Bytes({19, 10});
  struct Case {
    const char* what;
    std::string patch;
    std::string made;     // what it makes, where it is applied
    std::string refusal;  // what is said, where it is refused
  };
  const std::string lead = "zembrix-convert: p.vcdiff ";
  const Case cases[] = {
      {"no window, as a download that stopped after the header", kVcdiffHead, "",
       lead + "is damaged: it ends before its first window at byte 5\n"},
      {"an empty target, which still has a window", kVcdiffHead + VcdiffWindow(0, "", "", "", "", 0x04), "", ""},
      {"a segment that reaches past the end, no copy reading there",
       kVcdiffHead + VcdiffWindow(2000, old.substr(0, 1000), "", Bytes({19}) + Vint(1000), Vint(0)),
       old.substr(0, 1000), ""},
      {"a segment that begins past the end, nothing copied from it",
       kVcdiffHead + VcdiffWindow(100, "ABCDEFGHIJ", "ABCDEFGHIJ", Bytes({1, 10}), "", 0x05, 0, 5000), "ABCDEFGHIJ",
       ""},
      {"a copy that reads past the end",
       kVcdiffHead + VcdiffWindow(2000, old + std::string(476, 'x'), "", Bytes({19}) + Vint(1500), Vint(0)), "",
       lead + "does not fit old.bin: its window at byte 5 copies from bytes 0 to 1500, past its end at 1024\n"},
      {"addresses just below 4 GiB",
       kVcdiffHead + VcdiffWindow(UINT32_MAX - 10, old.substr(0, 10), "", copy10, Vint(0)), old.substr(0, 10), ""},
      {"addresses that reach 4 GiB", kVcdiffHead + VcdiffWindow(UINT32_MAX - 9, old.substr(0, 10), "", copy10, Vint(0)),
       "", lead + "is damaged: a window's source segment and what it makes come to 4 GiB or more at byte 5\n"},
      // near[0] is 5 after the first copy, and 5 + (2^64 - 3) wraps round to 2.
      {"a near address that wraps at 64 bits",
       kVcdiffHead +
           VcdiffWindow(1024, old.substr(5, 4) + old.substr(2, 4), "", Bytes({20, 52}), Vint(5) + Vint(UINT64_MAX - 2)),
       "", lead + "is damaged: a copy reads from an address at or past what the window has made at byte 5\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("old.bin", old);
    dir.write("p.vcdiff", c.patch);
    dir.write("new.bin", "as it was");
    bool applies = c.refusal.empty();
    RunResult oracle = Xdelta(dir, {"-d", "-f", "-s", "old.bin", "p.vcdiff", "x.out"});
    EXPECT_EQ(oracle.status == 0, applies) << c.what << ": " << oracle.err;
    if (applies) {
      EXPECT_TRUE(dir.read("x.out") == c.made) << c.what;
    }
    RunResult r = Convert(dir, {"--apply", "new.bin", "p.vcdiff", "old.bin"});
    EXPECT_EQ(r.status, applies ? 0 : 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.refusal) << c.what;
    EXPECT_TRUE(dir.read("new.bin") == (applies ? c.made : "as it was")) << c.what;
  }
}

// A patch without checksums given the file it makes holds every byte it writes there already:
// told as an IPS is, not turned into a script that changes nothing. One that only copies (it
// shrinks the file) writes none, and is no such case.
TEST(Vcdiff, APatchWithoutChecksumsGivenTheFileItMakesLooksPatchedAlready) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  std::string old = PatternBytes(50000, 8);
  std::string now = old;
  for (size_t at = 100; at < now.size(); at += 4099) now.replace(at, 6, "zembix");
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  dir.write("half.bin", old.substr(0, 25000));
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-n", "-s", "old.bin", "new.bin", "bare.vcdiff"}).status, 0);
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-n", "-s", "old.bin", "half.bin", "cut.vcdiff"}).status, 0);
  const std::string start = "zembrix-convert: new.bin looks patched already: it holds all ";
  const std::string end = " bytes that bare.vcdiff writes\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"-o", "OUT", "bare.vcdiff", "new.bin"},
                                        std::vector<std::string>{"--apply", "OUT", "bare.vcdiff", "new.bin"}}) {
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.substr(0, start.size()), start) << args[0] << ": " << r.err;
    EXPECT_TRUE(r.err.size() > end.size() && r.err.substr(r.err.size() - end.size()) == end) << r.err;
    EXPECT_FALSE(dir.exists("OUT")) << args[0];
  }
  RunResult forward = Convert(dir, {"-o", "OUT", "bare.vcdiff", "old.bin"});
  EXPECT_EQ(forward.status, 0) << forward.err;
  RunResult shrunk = Convert(dir, {"--apply", "OUT", "cut.vcdiff", "half.bin"});
  EXPECT_EQ(shrunk.status, 0) << shrunk.err;
  EXPECT_TRUE(dir.read("OUT") == old.substr(0, 25000));
}

// xdelta3's patches and a copier header: made for the file without one, a file with one is
// patched past it (its size is judged after the windows, which fit the file past the header);
// made for the file with one, the file without it is refused with a note that says so.
TEST(Vcdiff, ACopierHeaderIsLookedForBeforeTheSizeIsJudged) {
  std::string why;
  if (!HaveXdelta(why)) GTEST_SKIP() << why;
  ScratchDir dir;
  const std::string header = PatternBytes(512, 9);
  const std::string body = PatternBytes(1 << 16, 4);
  std::string patched = body;
  for (size_t at = 0; at < body.size(); at += 5000) patched[at] ^= 0x21;
  dir.write("body.bin", body);
  dir.write("patched.bin", patched);
  dir.write("headered.bin", header + body);
  dir.write("headered-patched.bin", header + patched);
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-s", "body.bin", "patched.bin", "plain.vcdiff"}).status, 0);
  ASSERT_EQ(Xdelta(dir, {"-e", "-f", "-s", "headered.bin", "headered-patched.bin", "headered.vcdiff"}).status, 0);
  dir.write("game.sfc", header + body);
  RunResult script = Convert(dir, {"-o", "ZEMBRIX.PAT", "plain.vcdiff", "game.sfc"});
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_EQ(script.err,
            "zembrix-convert: note: game.sfc begins with a copier header of 512 bytes (SNES), which plain.vcdiff is "
            "not for: the offsets are moved past it, and it stays as it is\n");
  EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0);
  EXPECT_TRUE(dir.read("game.sfc") == header + patched);
  dir.write("game.sfc", header + body);
  ASSERT_EQ(Convert(dir, {"--apply", "new.sfc", "plain.vcdiff", "game.sfc"}).status, 0);
  EXPECT_TRUE(dir.read("new.sfc") == header + patched);
  const std::string note =
      "zembrix-convert: note: headered.vcdiff expects 512 bytes more than body.bin has, as a copier header of 512 "
      "bytes (SNES) would be: it may be for body.bin with such a header before it; zembrix-convert --apply NEW "
      "--header add headered.vcdiff body.bin puts a copier header of 512 zero bytes (SNES) there\n";
  for (const char* mode : {"-o", "--apply"}) {
    RunResult r = Convert(dir, {mode, "OUT", "headered.vcdiff", "body.bin"});
    EXPECT_EQ(r.status, 1) << mode;
    EXPECT_EQ(r.err.substr(0, 55), "zembrix-convert: headered.vcdiff does not fit body.bin:") << mode << ": " << r.err;
    EXPECT_TRUE(r.err.size() > note.size() && r.err.substr(r.err.size() - note.size()) == note)
        << mode << ": " << r.err;
    EXPECT_FALSE(dir.exists("OUT")) << mode;
  }
}
