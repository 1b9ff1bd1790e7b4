// End-to-end: what becomes of a copier header where the patch cannot tell which file it was made
// for is the user's choice. --header skip reads the patch past FILE's header and keeps it,
// --header remove leaves it out of NEW, --header add puts the header the patch was made with
// before a FILE that lacks it, where that header can be made; every format, one patch or a chain,
// with --reverse; and the refusals, one line each with nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

const std::string kFormats[] = {"ips", "ups", "bps", "vcdiff"};
const std::string& kUsage = kConvertUsage;

// The patch of `format` that turns OLD into NEW, as zembrix-diff --to makes it.
std::string MadeWith(const std::string& format, const std::string& old, const std::string& now) {
  ScratchDir dir;
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  EXPECT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--to", format, "-o", "P", "old.bin", "new.bin"}}).status, 0)
      << format;
  return dir.read("P");
}

// The body of a ROM, and what a patch makes of it: a few bytes changed, and more after its end.
std::string Body() { return PatternBytes(4096, 4); }
std::string Patched(const std::string& body) {
  std::string patched = body;
  for (size_t at = 7; at < patched.size(); at += 700) patched[at] = static_cast<char>(patched[at] ^ 0x5A);
  return patched + PatternBytes(100, 3);
}

const std::string kSnes = PatternBytes(512, 9);
const std::string kZeros(512, '\0');

std::string ChecksNothing(const std::string& patch, const std::string& file, const std::string& made) {
  return "zembrix-convert: note: " + patch + " checks nothing of " + file + ": it cannot tell whether " + file +
         " is the file it is for; compare " + made + " with the checksum the patch's author gives\n";
}

}  // namespace

TEST(Header, EachChoiceWritesTheFileItAsksForInEveryFormat) {
  const std::string body = Body();
  const std::string patched = Patched(body);
  struct Case {
    const char* choice;
    std::string file;
    // What the patch is made for and makes.
    std::string from;
    std::string to;
    std::string made;
    std::string note;
  };
  const Case cases[] = {
      {"skip", kSnes + body, body, patched, kSnes + patched,
       "zembrix-convert: note: game.sfc begins with a copier header of 512 bytes (SNES), which fix.p is not for: the "
       "offsets are moved past it, and it stays as it is\n"},
      {"remove", kSnes + body, body, patched, patched,
       "zembrix-convert: note: game.sfc begins with a copier header of 512 bytes (SNES), which fix.p is not for: the "
       "offsets are moved past it, and new.sfc is written without it\n"},
      {"add", body, kZeros + body, kZeros + patched, kZeros + patched,
       "zembrix-convert: note: fix.p is applied to game.sfc with a copier header of 512 zero bytes (SNES) before it, "
       "as --header add asks: the file it makes holds that header as the patch leaves it\n"},
  };
  for (const auto& c : cases) {
    for (const std::string& format : kFormats) {
      std::string what = std::string(c.choice) + " " + format;
      ScratchDir dir;
      dir.write("fix.p", MadeWith(format, c.from, c.to));
      dir.write("game.sfc", c.file);
      RunResult r = Convert(dir, {"--apply", "new.sfc", "--header", c.choice, "fix.p", "game.sfc"});
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.err, c.note + (format == "ips" ? ChecksNothing("fix.p", "game.sfc", "new.sfc") : "")) << what;
      EXPECT_TRUE(dir.read("new.sfc") == c.made) << what;
      EXPECT_TRUE(dir.read("game.sfc") == c.file) << what;
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix.p", "game.sfc", "new.sfc"})) << what;
    }
  }
}

TEST(Header, TheFactsNameTheChoiceMade) {
  const std::string body = Body();
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string from;
    std::string header;
  };
  const Case cases[] = {
      {{"-o", "OUT"}, kSnes + body, body, "{\"kind\":\"SNES\",\"size\":512,\"choice\":\"skip\"}"},
      {{"--header", "skip", "--apply", "OUT"},
       kSnes + body,
       body,
       "{\"kind\":\"SNES\",\"size\":512,\"choice\":\"skip\"}"},
      {{"--header", "remove", "--apply", "OUT"},
       kSnes + body,
       body,
       "{\"kind\":\"SNES\",\"size\":512,\"choice\":\"remove\"}"},
      {{"--header", "add", "--apply", "OUT"},
       body,
       kZeros + body,
       "{\"kind\":\"SNES\",\"size\":512,\"choice\":\"add\"}"},
      {{"--apply", "OUT"}, body, body, "null"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string to = c.from;
    to[1000] = static_cast<char>(to[1000] ^ 1);
    dir.write("fix.bps", MadeWith("bps", c.from, to));
    dir.write("game.sfc", c.file);
    std::vector<std::string> args = {"--facts"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"fix.bps", "game.sfc"});
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, 0) << c.header << ": " << r.err;
    EXPECT_NE(r.err.find(",\"header\":" + c.header + ",\"order\":"), std::string::npos) << r.err;
  }
}

TEST(Header, RemoveAndAddAreForApplyAndTheChoiceIsOne) {
  ScratchDir dir;
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 4, 0, 1}) + "Z" + "EOF");
  dir.write("game.sfc", kSnes + Body());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--header", "remove", "-o", "OUT", "fix.ips", "game.sfc"},
       "zembrix-convert: option '--header remove' leaves the header out of the file written, which a script cannot do "
       "(it keeps FILE's size): give --apply NEW"},
      {{"--header", "add", "-o", "OUT", "fix.ips", "game.sfc"},
       "zembrix-convert: option '--header add' puts a header before FILE, which a script cannot do (it keeps FILE's "
       "size): give --apply NEW"},
      {{"--header", "skip", "--header", "remove", "--apply", "OUT", "fix.ips", "game.sfc"},
       "zembrix-convert: option '--header' takes one choice: skip, remove or add"},
      {{"--header", "keep", "--apply", "OUT", "fix.ips", "game.sfc"},
       "zembrix-convert: option '--header': its value is skip, remove or add"},
      {{"--to", "ips", "--header", "add", "-o", "OUT"},
       "zembrix-convert: option '--header' goes with PATCH FILE, not with --to"},
  };
  for (const auto& c : cases) {
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, 64) << c.err;
    EXPECT_EQ(r.err, c.err + kUsage);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix.ips", "game.sfc"})) << c.err;
  }
  // The same choice twice is one choice.
  RunResult twice = Convert(dir, {"--header", "skip", "--header", "skip", "--apply", "OUT", "fix.ips", "game.sfc"});
  EXPECT_EQ(twice.status, 0) << twice.err;
}

// A header is added only where the patch's checks do not say FILE is its file, FILE has none yet,
// and the header holds nothing that FILE does not tell.
TEST(Header, AddIsRefusedWhereTheHeaderCannotBeMadeOrIsNotWanted) {
  const std::string body = Body();
  const std::string patched = Patched(body);
  const std::string ines = "NES\x1a" + PatternBytes(12, 9);
  const std::string lynx = "LYNX" + PatternBytes(60, 9);
  struct Case {
    const char* what;
    std::string format;
    std::string from;
    std::string file;
    std::string err;
  };
  std::vector<Case> cases;
  for (std::string format : {"ups", "bps", "vcdiff"}) {
    std::string patch = "fix." + format;
    cases.push_back({"iNES", format, ines + body, body,
                     "zembrix-convert: --header add cannot make up the iNES header that " + patch +
                         " expects before game.bin: it holds the cartridge's facts (its mapper and the sizes of "
                         "its memories)\n"});
    cases.push_back({"Atari Lynx", format, lynx + body, body,
                     "zembrix-convert: --header add cannot make up the Atari Lynx header that " + patch +
                         " expects before game.bin: it holds the cartridge's facts (the sizes of its banks and "
                         "its rotation)\n"});
    cases.push_back({"made for FILE", format, body, body,
                     "zembrix-convert: " + patch +
                         " is made for game.bin as it is, with no header before it: --header add is not for it\n"});
  }
  for (const std::string& format : kFormats) {
    cases.push_back({"a header there", format, kZeros + body, kSnes + body,
                     "zembrix-convert: game.bin begins with a copier header of 512 bytes (SNES) already: --header "
                     "add puts one before a file that has none\n"});
  }
  cases.push_back({"another SNES header", "bps", kSnes + body, body,
                   "zembrix-convert: fix.bps is for another file: it expects 4608 bytes with CRC-32 " +
                       Crc(kSnes + body) +
                       "; game.bin with a copier header of 512 zero bytes (SNES) before it has 4608 bytes with "
                       "CRC-32 " +
                       Crc(kZeros + body) + "\n"});
  for (const auto& c : cases) {
    std::string what = std::string(c.what) + " " + c.format;
    ScratchDir dir;
    std::string patch = "fix." + c.format;
    dir.write(patch, MadeWith(c.format, c.from, Patched(c.from)));
    dir.write("game.bin", c.file);
    RunResult r = Convert(dir, {"--apply", "new.bin", "--header", "add", patch, "game.bin"});
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix." + c.format, "game.bin"})) << what;
  }
  // Skip and remove need a header to skip.
  ScratchDir dir;
  dir.write("fix.ips", MadeWith("ips", body, patched));
  dir.write("game.bin", body);
  for (const char* choice : {"skip", "remove"}) {
    RunResult r = Convert(dir, {"--apply", "new.bin", "--header", choice, "fix.ips", "game.bin"});
    EXPECT_EQ(r.status, 1) << choice;
    EXPECT_EQ(r.err, std::string("zembrix-convert: game.bin begins with no copier header that zembrix-convert knows "
                                 "(SNES, iNES, fwNES, Atari Lynx): --header ") +
                         choice + " has none to " + choice + "\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix.ips", "game.bin"})) << choice;
  }
}

// An fwNES header holds the count of the disk's sides, which FILE's size gives: it is made, for
// an IPS patch by FILE's size alone, for a patch with checks by the size it expects.
TEST(Header, AnFwnesHeaderIsMadeForAFileOfWholeDiskSides) {
  const std::string sides = PatternBytes(2 * 65500, 6);
  const std::string header = "FDS\x1a\x02" + std::string(11, '\0');
  std::string patched = sides;
  patched[70000] = static_cast<char>(patched[70000] ^ 1);
  for (const std::string& format : kFormats) {
    ScratchDir dir;
    dir.write("fix.p", MadeWith(format, header + sides, header + patched));
    dir.write("disk.fds", sides);
    RunResult r = Convert(dir, {"--apply", "new.fds", "--header", "add", "fix.p", "disk.fds"});
    EXPECT_EQ(r.status, 0) << format;
    EXPECT_EQ(r.err,
              "zembrix-convert: note: fix.p is applied to disk.fds with a copier header of 16 bytes (fwNES) for 2 disk "
              "sides before it, as --header add asks: the file it makes holds that header as the patch leaves it\n" +
                  (format == "ips" ? ChecksNothing("fix.p", "disk.fds", "new.fds") : ""))
        << format;
    EXPECT_TRUE(dir.read("new.fds") == header + patched) << format;
  }
}

// The notes that tell of a header name the choice that fits: --header add where the patch
// expects a header FILE lacks (and whether the one it makes passes the patch's checks), and
// --header remove beside --header skip where FILE looks headered to an IPS patch.
TEST(Header, TheNotesNameTheChoiceThatFits) {
  const std::string body = Body();
  const std::string lacking =
      "zembrix-convert: note: fix.p expects 512 bytes more than game.sfc has, as a copier header of 512 bytes (SNES) "
      "would be: ";
  struct Case {
    std::string format;
    std::string from;
    std::string note;
  };
  const Case cases[] = {
      {"ups", kZeros + body,
       lacking + "it is for game.sfc with a copier header of 512 zero bytes (SNES) before it, which zembrix-convert "
                 "--apply NEW --header add fix.p game.sfc puts there\n"},
      {"bps", kZeros + body,
       lacking + "it is for game.sfc with a copier header of 512 zero bytes (SNES) before it, which zembrix-convert "
                 "--apply NEW --header add fix.p game.sfc puts there\n"},
      {"ups", kSnes + body,
       lacking + "it may be for game.sfc with such a header before it, but not with a copier header of 512 zero bytes "
                 "(SNES), which is what --header add puts there\n"},
      {"vcdiff", kZeros + body,
       lacking + "it may be for game.sfc with such a header before it; zembrix-convert --apply NEW --header add fix.p "
                 "game.sfc puts a copier header of 512 zero bytes (SNES) there\n"},
      {"bps", "NES\x1a" + PatternBytes(12, 9) + body,
       "zembrix-convert: note: fix.p expects 16 bytes more than game.sfc has, as a copier header of 16 bytes (iNES or "
       "fwNES) would be: it may be for game.sfc with such a header before it, which --header add cannot make up: the "
       "iNES header holds the cartridge's facts (its mapper and the sizes of its memories)\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("fix.p", MadeWith(c.format, c.from, Patched(c.from)));
    dir.write("game.sfc", body);
    for (const char* mode : {"-o", "--apply"}) {
      RunResult r = Convert(dir, {mode, "OUT", "fix.p", "game.sfc"});
      EXPECT_EQ(r.status, 1) << c.format << " " << mode;
      size_t line = r.err.find('\n') + 1;
      EXPECT_EQ(r.err.substr(line), c.note) << c.format << " " << mode << ": " << r.err;
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix.p", "game.sfc"})) << c.format << " " << mode;
    }
  }
  ScratchDir dir;
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 4, 0, 1}) + "Z" + "EOF");
  dir.write("game.sfc", kSnes + body);
  const std::string looks =
      "zembrix-convert: note: game.sfc looks as if it begins with a copier header of 512 bytes (SNES), and most IPS "
      "patches are made for the file without one: --header skip moves the offsets past it";
  RunResult script = Convert(dir, {"-o", "OUT", "fix.ips", "game.sfc"});
  EXPECT_EQ(script.status, 0);
  EXPECT_EQ(script.err, looks + "\n");
  RunResult made = Convert(dir, {"--apply", "new.sfc", "fix.ips", "game.sfc"});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.err.substr(0, made.err.find('\n') + 1),
            looks + ", and --header remove also leaves it out of new.sfc\n");
}

// In a chain the choice is the first patch's: a header removed is not put before NEW, a header
// added is what the first patch makes of it, read by the later ones as they were made.
TEST(Header, InAChainTheChoiceIsTheFirstPatchs) {
  const std::string body = Body();
  const std::string middle = Patched(body);
  const std::string last = Patched(middle);
  struct Case {
    const char* choice;
    std::string file;
    std::string head;
    std::string made;
    std::string note;
  };
  const Case cases[] = {
      {"remove", kSnes + body, "", last,
       "zembrix-convert: note: patch 1 of 2: game.sfc begins with a copier header of 512 bytes (SNES), which a.p is "
       "not for: the offsets are moved past it, and new.sfc is written without it\n"},
      {"add", body, kZeros, kZeros + last,
       "zembrix-convert: note: patch 1 of 2: a.p is applied to game.sfc with a copier header of 512 zero bytes (SNES) "
       "before it, as --header add asks: the file it makes holds that header as the patch leaves it\n"},
  };
  for (const auto& c : cases) {
    for (std::string format : {"bps", "vcdiff"}) {
      std::string what = std::string(c.choice) + " " + format;
      ScratchDir dir;
      dir.write("a.p", MadeWith(format, c.head + body, c.head + middle));
      dir.write("b.ups", MadeWith("ups", c.head + middle, c.head + last));
      dir.write("game.sfc", c.file);
      RunResult r = Convert(dir, {"--apply", "new.sfc", "--header", c.choice, "a.p", "b.ups", "game.sfc"});
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.err, c.note) << what;
      EXPECT_TRUE(dir.read("new.sfc") == c.made) << what;
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.p", "b.ups", "game.sfc", "new.sfc"})) << what;
    }
  }
}

// --reverse turns back what a UPS patch made: with --header remove past FILE's header and
// without it in NEW, with --header add from FILE with the header put before it.
TEST(Header, ReverseTurnsBackThroughTheChoice) {
  const std::string body = Body();
  std::string patched = body;
  patched[99] = static_cast<char>(patched[99] ^ 0x42);
  struct Case {
    const char* choice;
    std::string from;
    std::string file;
    std::string made;
    std::string note;
  };
  const Case cases[] = {
      {"remove", body, kSnes + patched, body,
       "zembrix-convert: note: game.sfc begins with a copier header of 512 bytes (SNES), which fix.ups is not for: "
       "the offsets are moved past it, and old.sfc is written without it\n"},
      {"add", kZeros + body, patched, kZeros + body,
       "zembrix-convert: note: fix.ups is applied to game.sfc with a copier header of 512 zero bytes (SNES) before "
       "it, as --header add asks: the file it makes holds that header as the patch leaves it\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("fix.ups", MadeWith("ups", c.from, c.from.substr(0, c.from.size() - body.size()) + patched));
    dir.write("game.sfc", c.file);
    RunResult r = Convert(dir, {"--apply", "old.sfc", "--reverse", "--header", c.choice, "fix.ups", "game.sfc"});
    EXPECT_EQ(r.status, 0) << c.choice;
    EXPECT_EQ(r.err, c.note +
                         "zembrix-convert: note: game.sfc is the file fix.ups makes, so it is applied backwards: the "
                         "file written is the one the patch was made from\n")
        << c.choice;
    EXPECT_TRUE(dir.read("old.sfc") == c.made) << c.choice;
  }
}

// An IPS patch read past a header, skipped, removed or added, is held to what it writes as it is
// on FILE as it is: a FILE past the header that holds every byte it writes is refused as patched
// already, and nothing is written.
TEST(Header, AnIpsPatchThroughAChoiceOnAFilePatchedAlreadyIsRefused) {
  const std::string body = Body();
  std::string patched = body;
  patched[4] = 'Z';
  patched[5] = 'Y';
  const std::string ips = "PATCH" + Bytes({0, 0, 4, 0, 2}) + "ZY" + "EOF";
  const std::string added = "PATCH" + Bytes({0, 2, 4, 0, 2}) + "ZY" + "EOF";
  struct Case {
    const char* choice;
    std::string patch;
    std::string file;
  };
  const Case cases[] = {
      {"skip", ips, kSnes + patched},
      {"remove", ips, kSnes + patched},
      {"add", added, patched},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("fix.ips", c.patch);
    dir.write("game.sfc", c.file);
    RunResult r = Convert(dir, {"--apply", "new.sfc", "--header", c.choice, "fix.ips", "game.sfc"});
    EXPECT_EQ(r.status, 1) << c.choice;
    EXPECT_EQ(r.err, "zembrix-convert: game.sfc looks patched already: it holds all 2 bytes that fix.ips writes\n")
        << c.choice;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"fix.ips", "game.sfc"})) << c.choice;
  }
}
