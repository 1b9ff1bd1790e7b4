// End-to-end: PMSR, DPS and IPS32 patches, which zembrix-convert reads and nothing writes, turned
// into scripts and files: their size kinds, the wrong file and the file patched already where the
// format can tell, and damage, each with one line and nothing written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/pmsr_base.h"
#include "support/zembrix_run.h"

namespace {

const std::string kFile = "ABCDEFGH";

}  // namespace

// Walks one base file through a script, a file grown past its end, the file patched already,
// another file and a damaged patch. The runs share a directory, so the order matters: made.z64 is
// the output of one run and the input of the next.
TEST(PmsrPatch, ItsOneFileBecomesAScriptOrAFileAndAnyOtherIsRefused) {
  ScratchDir dir;
  const std::string base = PmsrBase();
  dir.write("base.z64", base);
  // The number after the magic is the count of records. The record writes three bytes at 0x20,
  // where the base holds zeros, hence the lines CHANGE 00 TO 6D, 6F and 64 for "mod".
  dir.write("mod.pmsr", "PMSR" + Be32(1) + PmsrRecord(0x20, "mod"));
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "mod.pmsr", "base.z64"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("ZEMBRIX.PAT"),
            "; zembrix patch script, made by zembrix-convert from mod.pmsr (PMSR)\r\n"
            "; patches base.z64 (41943040 bytes)\r\n"
            "; a PMSR patch is for one file only, of 41943040 bytes with CRC-32 A7F5CD7E, and base.z64 is that file\r\n"
            "; 0 of the 3 bytes that the patch writes held that value already\r\n"
            "FILENAME=base.z64\r\nFILESIZE=41943040\r\n"
            "PATCHBYTE=20 CHANGE 00 TO 6D\r\nPATCHBYTE=21 CHANGE 00 TO 6F\r\nPATCHBYTE=22 CHANGE 00 TO 64\r\n"
            "; 3 byte(s) changed\r\n");
  // Past the base's end: a file, zeros between.
  dir.write("far.pmsr", "PMSR" + Be32(1) + PmsrRecord(static_cast<uint32_t>(kPmsrBaseSize) + 1, "!"));
  // The record starts one byte past the base's end, so the result is the base, one zero byte and
  // "!", two bytes longer than before. --apply is used because a script cannot change a size.
  r = Convert(dir, {"--apply", "made.z64", "far.pmsr", "base.z64"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("made.z64"), base + std::string(1, '\0') + "!");
  // made.z64 has neither the size nor the content of the base, yet the message must say that it is
  // patched already and not that it is another file.
  r = Convert(dir, {"--apply", "again.z64", "far.pmsr", "made.z64"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: made.z64 looks patched already: it is the file far.pmsr makes\n");
  // The refused runs all aim at this same name, so it has to be absent after each of them.
  EXPECT_FALSE(dir.exists("again.z64"));
  dir.write("other.z64", kFile);
  r = Convert(dir, {"--apply", "again.z64", "mod.pmsr", "other.z64"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zembrix-convert: mod.pmsr is for another file: it expects 41943040 bytes with CRC-32 A7F5CD7E; other.z64 "
            "has 8 bytes with CRC-32 " +
                Crc(kFile) + "\n");
  EXPECT_FALSE(dir.exists("again.z64"));
  // The count promises two records but one follows. Magic and count take 8 bytes and the record
  // 11, so the second would start at byte 19, the offset in the message.
  dir.write("cut.pmsr", "PMSR" + Be32(2) + PmsrRecord(0x20, "mod"));
  r = Convert(dir, {"--apply", "again.z64", "cut.pmsr", "base.z64"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: cut.pmsr is damaged: a record runs past the patch's end at byte 19\n");
  EXPECT_FALSE(dir.exists("again.z64"));
}

// Runs each row with --apply, because some of the results have another size than the file and
// could not become a script.
TEST(DpsPatch, APatchNamedDpsIsReadForAFileOfItsSize) {
  // Expected only in the rows whose result is as long as the file, the 0-byte one included. Where
  // the size changes there is no script to suggest.
  const std::string kKeepsSize =
      "zembrix-convert: note: fix.dps keeps the size of game.bin: without --apply it becomes the script that changes "
      "the file in place, its old bytes checked, which zembrix-diff --reverse can undo\n";
  // Expected in each row that succeeds: a size that fits does not prove that the file is the right
  // one.
  const std::string kChecksNothing =
      "zembrix-convert: note: fix.dps checks only the size of game.bin: it cannot tell whether game.bin is the file it "
      "is "
      "for; compare made.bin with the checksum the patch's author gives\n";
  struct Case {
    const char* what;
    uint32_t size;  // the file's, as the patch names it
    std::string records;
    std::string file;
    int status;
    std::string err;
    // Read only where status is 0. An empty text is a real result here, in the row with 0 bytes
    // and no record, so it cannot stand for "no file".
    std::string made;
  };
  // The first row shows where a copy reads from: "xy" overwrites offset 0, yet the copy from 0 to
  // 4 yields "AB", so it takes the original file and not the output so far. In the grown row three
  // bytes at offset 7 give 7 + 3 = 10 bytes. In the damaged row the bad mode is the first byte
  // after the head, which puts it at byte 198.
  const Case cases[] = {
      {"the same size", 8, DpsBytes(0, "xy") + DpsCopy(4, 0, 2), kFile, 0, kKeepsSize + kChecksNothing, "xyCDABGH"},
      {"grown", 8, DpsBytes(7, "xyz"), kFile, 0, kChecksNothing, "ABCDEFGxyz"},
      {"grown from 0 bytes", 0, DpsBytes(0, "new"), "", 0, kChecksNothing, "new"},
      {"0 bytes, no record", 0, "", "", 0, kKeepsSize + kChecksNothing, ""},
      {"another size", 8, DpsBytes(0, "x"), "ABC", 1,
       "zembrix-convert: fix.dps is for another file: it expects 8 bytes; game.bin has 3 bytes\n", ""},
      {"patched already", 8, DpsBytes(8, "IJ"), kFile + "IJ", 1,
       "zembrix-convert: game.bin looks patched already: it is the file fix.dps makes\n", ""},
      {"damaged", 8, Bytes({7}) + Le32(0) + Le32(0), kFile, 1,
       "zembrix-convert: fix.dps is damaged: a record's mode is neither 0 (a copy) nor 1 (bytes) at byte 198\n", ""},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("game.bin", c.file);
    dir.write("fix.dps", Dps(c.size, c.records));
    RunResult r = Convert(dir, {"--apply", "made.bin", "fix.dps", "game.bin"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The status decides which check applies, which lets the 0-byte row pass with an empty file
    // while the refused rows must have none.
    if (c.status == 0) {
      EXPECT_EQ(dir.read("made.bin"), c.made) << c.what;
    } else {
      EXPECT_FALSE(dir.exists("made.bin")) << c.what;
    }
  }
}

// Gives the same bytes two names to show that the name alone decides whether they are read as DPS.
TEST(DpsPatch, ItIsKnownByItsNameAndGivesAScript) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  const std::string patch = Dps(8, DpsBytes(1, "xy"));
  // The capitals are part of the test: the ending must be recognised whatever its case.
  dir.write("FIX.DPS", patch);
  dir.write("fix.bin", patch);
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "FIX.DPS", "game.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The old bytes come from game.bin, since the patch has none: "B" and "C" at offsets 1 and 2 are
  // 42 and 43, and "x" and "y" are 78 and 79.
  EXPECT_EQ(dir.read("ZEMBRIX.PAT"),
            "; zembrix patch script, made by zembrix-convert from FIX.DPS (DPS)\r\n"
            "; patches game.bin (8 bytes)\r\n"
            "; a DPS patch checks only the size of the file it is for, and holds no old bytes: the old bytes below "
            "are game.bin's own, so a check of this script on game.bin cannot show that it is the wrong file of that "
            "size\r\n"
            "; 0 of the 2 bytes that the patch writes held that value already\r\n"
            "FILENAME=game.bin\r\nFILESIZE=8\r\nPATCHBYTE=1 CHANGE 42 TO 78\r\nPATCHBYTE=2 CHANGE 43 TO 79\r\n"
            "; 2 byte(s) changed\r\n");
  r = Convert(dir, {"--facts", "-o", "OTHER.PAT", "fix.bin", "game.bin"});
  EXPECT_EQ(r.status, 1);
  // Skips the first line, the facts, and compares the whole remainder. The message lists the
  // formats and their magics, so support for another format changes this text.
  EXPECT_EQ(r.err.substr(r.err.find('\n') + 1),
            "zembrix-convert: fix.bin is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, IPS32 or BDF "
            "patch: it "
            "begins with neither "
            "PATCH, UPS1, BPS1, the bytes D6 C3 C4 00, PPF, NINJA2, APS10, APS1, PMSR, IPS32 nor BSDIFF40; a DPS patch "
            "is known by its "
            "name, which ends in "
            ".dps\n");
  EXPECT_FALSE(dir.exists("OTHER.PAT"));
  r = Convert(dir, {"--facts", "-o", "OTHER.PAT", "FIX.DPS", "game.bin"});
  // Position 0 means that the facts line opens the error output.
  EXPECT_EQ(r.err.find("zembrix-convert: facts: {\"format\":\"DPS\","), 0u) << r.err;
}

TEST(Ips32Patch, ItsRecordsReachPast16MiB) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  // The first record puts one byte at 0x01000001, beyond what a 24-bit IPS offset can reach. The
  // second goes back to offset 1 and has length 0, so it is a run: count 2, byte "z". Records
  // therefore need not be in order of offset.
  dir.write("far.ips32",
            "IPS32" + Be32(0x01000001) + Bytes({0, 1}) + "!" + Be32(1) + Bytes({0, 0, 0, 2, 'z'}) + "EEOF");
  RunResult r = Convert(dir, {"--apply", "made.bin", "far.ips32", "game.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The run replaces "BC", the gap after the 8 bytes of the file is filled with zeros up to
  // 0x01000001, and "!" ends the file at 16777218 bytes.
  EXPECT_EQ(dir.read("made.bin"), "AzzDEFGH" + std::string(0x01000001 - 8, '\0') + "!");
  r = Convert(dir, {"-o", "ZEMBRIX.PAT", "far.ips32", "game.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "zembrix-convert: far.ips32 would make game.bin 16777218 bytes long instead of 8: a patch script cannot "
            "change the size of a file");
  // The end marker lacks its last letter: 5 bytes of magic, 8 of the record and "EEO" make 16, the
  // offset where the message says the patch ends.
  dir.write("cut.ips32", "IPS32" + Be32(1) + Bytes({0, 2}) + "xyEEO");
  r = Convert(dir, {"-o", "ZEMBRIX.PAT", "cut.ips32", "game.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: cut.ips32 is damaged: it ends before its EEOF marker at byte 16\n");
  EXPECT_FALSE(dir.exists("ZEMBRIX.PAT"));
}

// The steps have different formats, and each is recognised by itself: the IPS patch by its magic,
// the DPS patch by its ending.
TEST(DpsPatch, AChainTakesADpsStepByItsName) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("a.ips", "PATCH" + Bytes({0, 0, 0, 0, 1}) + "a" + "EOF");
  // Expects 8 bytes, which is still true after the first step because that step replaces one byte
  // in place. Two bytes at offset 7 then make the file 9 bytes long.
  dir.write("b.dps", Dps(8, DpsBytes(7, "hi")));
  RunResult r = Convert(dir, {"--apply", "made.bin", "a.ips", "b.dps", "game.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("made.bin"), "aBCDEFGhi");
  r = RunProgram(
      kDiff, dir.path(),
      {.args = {"--to", "ebp", "--meta", "title=Both", "--chain", "-o", "both.ebp", "a.ips", "b.dps", "game.bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The chain is merged into one patch with a record for each step's change, offset 0 with 1 byte
  // and offset 7 with 2. The title follows the EOF marker as JSON.
  EXPECT_EQ(dir.read("both.ebp"),
            "PATCH" + Bytes({0, 0, 0, 0, 1}) + "a" + Bytes({0, 0, 7, 0, 2}) + "hi" + "EOF" + R"({"title":"Both"})");
}

TEST(ReadOnlyFormats, TheHelpSaysTheyAreNotWritten) {
  ScratchDir dir;
  // Both programs must give the same wording, so a change of the list of formats has to reach the
  // two help texts and this test together.
  for (const char* program : {kDiff, kConvert}) {
    RunResult r = RunProgram(program, dir.path(), {.args = {"--help"}});
    EXPECT_NE(r.out.find("  --to ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba\n"), std::string::npos) << program;
    EXPECT_NE(r.out.find("\n                        (PMSR, DPS, IPS32 and BDF patches are read, not written)\n"),
              std::string::npos)
        << program;
    EXPECT_NE(r.out.find("  --meta KEY=TEXT       with --to ebp: what the patch tells of itself, KEY being title,\n"),
              std::string::npos)
        << program;
  }
}
