// End-to-end: zembrix-convert reads RUP patches as a script, as a new file and backwards; it
// refuses another file, a file patched already and a damaged patch with their lines and writes
// nothing; of a patch for several files it patches the one given and names the others; and
// zembrix-diff --to rup writes a patch that the converter applies both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/rup_bytes.h"
#include "support/zembrix_run.h"

namespace {

const std::string kFile = "ABCDEFGH";
// Differs from kFile only at offsets 2 and 3, "CD" to "xy", which is where the PATCHBYTE lines
// with 43 to 78 and 44 to 79 come from.
const std::string kMade = "ABxyEFGH";
// Serves as part of the expected scripts and also as the start of the script written by hand in
// the last test, so it must stay valid input with its CR LF line ends.
const std::string kLines = "FILENAME=game.bin\r\nFILESIZE=8\r\n";
const std::string kHead =
    "; zembrix patch script, made by zembrix-convert from p.rup (RUP)\r\n"
    "; patches game.bin (8 bytes)\r\n";

}  // namespace

// Goes further than comparing the script's text: it runs zembrix on it and checks the file that
// results, once in each direction.
TEST(RupRun, APatchBecomesTheScriptThatMakesItsChangeBothWays) {
  struct Case {
    const char* what;
    std::string file;
    // The patch is the same in both rows; only the file and this switch differ.
    bool reverse;
    std::string err;
    std::string script;
    // What game.bin holds after zembrix has run the script, not after the conversion.
    std::string result;
  };
  const Case cases[] = {
      {"forwards", kFile, false, "",
       kHead + "; the RUP patch is for this file: 8 bytes with MD5 " + Md5Hex(kFile) + "\r\n" + kLines +
           "PATCHBYTE=2 CHANGE 43 TO 78\r\nPATCHBYTE=3 CHANGE 44 TO 79\r\n; 2 byte(s) changed\r\n",
       kMade},
      {"backwards, with --reverse", kMade, true,
       "zembrix-convert: note: game.bin is the file p.rup makes, so it is applied backwards: the script turns it "
       "back into the file the patch was made from\n",
       kHead + "; the RUP patch makes this file (8 bytes with MD5 " + Md5Hex(kMade) +
           "), so it was applied backwards: the script turns it back into the file the patch was made from\r\n" +
           kLines + "PATCHBYTE=2 CHANGE 78 TO 43\r\nPATCHBYTE=3 CHANGE 79 TO 44\r\n; 2 byte(s) changed\r\n",
       kFile},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("p.rup", Rup(kFile, kMade));
    dir.write("game.bin", c.file);
    std::vector<std::string> args = {"-o", "ZEMBRIX.PAT", "p.rup", "game.bin"};
    // Goes in front of the mode option and leaves the order of the other arguments alone.
    if (c.reverse) args.insert(args.begin(), "--reverse");
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(dir.read("ZEMBRIX.PAT"), c.script) << c.what;
    // The conversion only writes a script. The file must still have its old bytes here, or the run
    // of zembrix below would find other bytes than the script names.
    EXPECT_EQ(dir.read("game.bin"), c.file) << c.what;
    // Called without arguments, zembrix picks up ZEMBRIX.PAT in the directory, which is why the
    // conversion above writes to that name.
    RunResult applied = RunProgram(kZembrix, dir.path());
    EXPECT_EQ(applied.err, "Patching GAME.BIN\nFilesize check OK!\n" + Verdict(0)) << c.what;
    EXPECT_EQ(dir.read("game.bin"), c.result) << c.what;
  }
}

// Covers sizes that a script cannot express: 8 bytes to 16, to 4 and to 0, each turned back to 8
// from the written file alone.
TEST(RupRun, ApplyMakesAGrownOrShrunkFileAndReverseTurnsItBack) {
  const std::string longer = "ABCDEFGHIJKLMNOP";
  // Changes a byte as well as the length ("B" to "b"), so the way back has to restore the kept
  // part and the part cut off.
  const std::string shorter = "AbCD";
  for (const std::string& target : {longer, shorter, std::string()}) {
    ScratchDir dir;
    dir.write("p.rup", Rup(kFile, target));
    dir.write("game.bin", kFile);
    RunResult r = Convert(dir, {"--apply", "NEW", "p.rup", "game.bin"});
    EXPECT_EQ(r.status, 0) << target << ": " << r.err;
    // No note is expected: the patch checks the file by MD5, and since the size changes there is
    // no script to suggest, unlike in the test with several files below.
    EXPECT_EQ(r.err, "") << target;
    EXPECT_EQ(dir.read("NEW"), target);
    // The output of the first run is the input here, so a wrong NEW fails this step too. With the
    // empty target the 8 original bytes must come from the patch alone.
    RunResult back = Convert(dir, {"--reverse", "--apply", "OLD", "p.rup", "NEW"});
    EXPECT_EQ(back.status, 0) << target << ": " << back.err;
    EXPECT_EQ(back.err,
              "zembrix-convert: note: NEW is the file p.rup makes, so it is applied backwards: the file written is "
              "the one the patch was made from\n")
        << target;
    EXPECT_EQ(dir.read("OLD"), kFile) << target;
    EXPECT_EQ(dir.read("game.bin"), kFile) << target;
  }
}

TEST(RupRun, AnotherFileAPatchedOneAndDamageAreRefusedWithNothingWritten) {
  const std::string patch = Rup(kFile, kMade);
  std::string damaged = patch;
  // The last byte is the end command, so the one before it is the last data byte of the record.
  // The data is old XOR new: "D" 44 and "y" 79 give 3D, the flip makes it 3C, and 44 XOR 3C is 78,
  // an "x". That is why the damaged row expects the MD5 of "ABxxEFGH".
  damaged[damaged.size() - 2] = static_cast<char>(damaged[damaged.size() - 2] ^ 1);
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    // Options to put before the mode option; most rows have none.
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"another file",
       patch,
       "XXXXXXXX",
       {},
       "zembrix-convert: p.rup is for another file: it expects 8 bytes with MD5 " + Md5Hex(kFile) +
           "; game.bin has 8 bytes with MD5 " + Md5Hex("XXXXXXXX") + "\n"},
      {"patched already",
       patch,
       kMade,
       {},
       "zembrix-convert: game.bin looks patched already: it is the file p.rup makes\n"
       "zembrix-convert: note: --reverse turns game.bin back into the file p.rup was made from\n"},
      {"--reverse on the file it is for",
       patch,
       kFile,
       {"--reverse"},
       "zembrix-convert: game.bin is the file p.rup is made for, not the one it makes: without --reverse, the "
       "patch patches it\n"},
      {"damaged",
       damaged,
       kFile,
       {},
       "zembrix-convert: p.rup is damaged: the file it makes has MD5 " + Md5Hex("ABxxEFGH") + ", not the " +
           Md5Hex(kMade) + " it promises at byte 2048\n"},
      {"cut short",
       patch.substr(0, patch.size() - 1),
       kFile,
       {},
       "zembrix-convert: p.rup is damaged: it ends before its end command at byte " + std::to_string(patch.size() - 1) +
           "\n"},
  };
  for (const Case& c : cases) {
    // The refusal must not depend on the kind of output: the same line is expected for a script
    // and for a file.
    for (const char* mode : {"-o", "--apply"}) {
      ScratchDir dir;
      dir.write("p.rup", c.patch);
      dir.write("game.bin", c.file);
      // The copy is needed because the row is const and the arguments below are added afresh for
      // each mode.
      std::vector<std::string> args = c.args;
      for (const std::string& arg :
           {std::string(mode), std::string("OUT"), std::string("p.rup"), std::string("game.bin")})
        args.push_back(arg);
      RunResult r = Convert(dir, args);
      EXPECT_EQ(r.status, 1) << c.what << " " << mode;
      EXPECT_EQ(r.err, c.err) << c.what << " " << mode;
      // Even the damaged patch, whose fault shows only in the MD5 of the finished result, must
      // leave no output behind.
      EXPECT_FALSE(dir.exists("OUT")) << c.what << " " << mode;
      EXPECT_EQ(dir.read("game.bin"), c.file) << c.what << " " << mode;
    }
  }
}

TEST(RupRun, OfAPatchForSeveralFilesTheOneGivenIsPatchedAndTheOthersNamed) {
  // Three file commands follow one header, and a single zero byte, the end command, closes them
  // all. The last file has no records, so only its command, with the sizes and sums, describes the
  // change.
  const std::string patch = RupHeader() + FileCommand("other file", "OTHER", "intro.bin") +
                            Records("other file", "OTHER") + FileCommand(kFile, kMade, "game.bin") +
                            Records(kFile, kMade) + FileCommand("12345678", "1234", "ending.bin") +
                            std::string(1, '\0');
  ScratchDir dir;
  dir.write("p.rup", patch);
  // The name matches none of the three in the patch. The file is found by its content, and the
  // note tells which entry it was taken for.
  dir.write("mine.bin", kFile);
  RunResult r = Convert(dir, {"--apply", "NEW", "p.rup", "mine.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zembrix-convert: note: p.rup holds patches for 3 files: mine.bin is its game.bin, and its patches for "
            "the others (intro.bin, ending.bin) were not applied\n"
            "zembrix-convert: note: p.rup keeps the size of mine.bin: without --apply it becomes the script that "
            "changes the file in place, its old bytes checked, which zembrix-diff --reverse can undo\n");
  EXPECT_EQ(dir.read("NEW"), kMade);
  // These 20 bytes fit none of the entries. With several files there is no single size and MD5 to
  // expect, so the message gives those of none.bin and the number of files.
  dir.write("none.bin", "nothing of the patch");
  RunResult refused = Convert(dir, {"--apply", "OUT", "p.rup", "none.bin"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "zembrix-convert: p.rup is for 3 files, and none.bin (20 bytes with MD5 " +
                             Md5Hex("nothing of the patch") + ") is none of them\n");
  EXPECT_FALSE(dir.exists("OUT"));
}

TEST(RupRun, DiffWritesAPatchThatAppliesBothWays) {
  ScratchDir dir;
  std::string old = PatternBytes(100000, 2);
  // Ten bytes replace the 10000 from 60000 on, so what follows moves forward by 9990, and ten more
  // are added at the end. NEW has 90020 bytes against OLD's 100000.
  std::string now = old.substr(0, 60000) + "a new part" + old.substr(70000) + "and a tail";
  // Flips bits in 11 single bytes, at 0, 4999 and so on up to 49990, all before the replaced part,
  // so the patch has to hold scattered changes as well as one long different stretch.
  for (size_t i = 0; i < 50000; i += 4999) now[i] = static_cast<char>(now[i] ^ 0x33);
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  RunResult made = RunProgram(kDiff, dir.path(), {.args = {"--to", "rup", "-o", "p.rup", "old.bin", "new.bin"}});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(dir.read("p.rup").substr(0, 6), "NINJA2");
  RunResult forwards = Convert(dir, {"--apply", "made.bin", "p.rup", "old.bin"});
  EXPECT_EQ(forwards.status, 0) << forwards.err;
  EXPECT_EQ(dir.read("made.bin"), now);
  RunResult backwards = Convert(dir, {"--reverse", "--apply", "back.bin", "p.rup", "new.bin"});
  EXPECT_EQ(backwards.status, 0) << backwards.err;
  // OLD is longer than NEW, so this holds only if the patch also keeps the bytes of OLD that lie
  // past NEW's end.
  EXPECT_EQ(dir.read("back.bin"), old);
}

TEST(RupRun, TheFactsLineNamesTheFormat) {
  ScratchDir dir;
  dir.write("p.rup", Rup(kFile, kMade));
  dir.write("game.bin", kFile);
  RunResult r = Convert(dir, {"--facts", "-o", "OUT", "p.rup", "game.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only this beginning is compared, so fields after "backwards" may change without breaking the
  // test. Source and target are null although the patch names its files by MD5.
  std::string lead =
      "zembrix-convert: facts: {\"format\":\"RUP\",\"patchCrc\":null,\"source\":null,\"target\":null,"
      "\"file\":{\"size\":8,\"crc\":\"" +
      Crc(kFile) + "\"},\"backwards\":false,";
  EXPECT_EQ(r.err.substr(0, lead.size()), lead);
}

TEST(RupRun, AFileWithACopierHeaderIsReadPastIt) {
  ScratchDir dir;
  std::string rom = PatternBytes(4096, 6);
  std::string made = rom;
  made[10] = 'Q';
  dir.write("p.rup", Rup(rom, made));
  // The patch is made for the 4096 bytes without the header. With 512 zeros in front, the size and
  // MD5 of the whole file do not fit it, so the match must be made on what follows them.
  dir.write("game.smc", std::string(512, '\0') + rom);
  RunResult r = Convert(dir, {"--apply", "NEW", "p.rup", "game.smc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zembrix-convert: note: game.smc begins with a copier header of 512 bytes (SNES), which p.rup is not for: "
            "the offsets are moved past it, and it stays as it is\n");
  // The change at offset 10 of the patch lands at 522 of the file, and the 512 bytes in front are
  // written out unchanged.
  EXPECT_EQ(dir.read("NEW"), std::string(512, '\0') + made);
}

// Goes from a script to a patch, back to a script and on to the patched file. In the patch, the
// header after its first 7 bytes must be zeros up to 2048 (7 + 2041), since a script has no texts
// to fill it with.
TEST(RupRun, AScriptBecomesARupPatch) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("ZEMBRIX.PAT", kLines + "PATCHBYTE=2 CHANGE 43 TO 78\r\nPATCHBYTE=3 CHANGE 44 TO 79\r\n");
  RunResult r = Convert(dir, {"--to", "rup", "-o", "p.rup"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The script was turned into a patch, not run, so the file must still be the old one. The
  // conversion back below needs it like that.
  EXPECT_EQ(dir.read("game.bin"), kFile);
  // One unnamed raw file, its MD5s, and one record of the two bytes.
  EXPECT_EQ(dir.read("p.rup"),
            Rup(kFile, kMade).substr(0, 7) + std::string(2041, '\0') + Rup(kFile, kMade).substr(2048));
  // Overwrites the script written by hand with the one made from the patch, so the run of zembrix
  // that follows tests the converted script.
  RunResult applied = Convert(dir, {"-o", "ZEMBRIX.PAT", "p.rup", "game.bin"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  RunResult run = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("game.bin"), kMade);
}
