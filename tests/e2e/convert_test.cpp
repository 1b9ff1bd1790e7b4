// End-to-end: zembrix-convert turns IPS, UPS and BPS patches into checked scripts and scripts
// back into patches, refusing what cannot be a script with one line and nothing written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// Eight bytes, 41 to 48 in hex, so the old byte at offset n is 41 + n: a script line for offset 2
// has to read CHANGE 43. Sizes, offsets and CRC-32s in the cases below are worked out from this
// text, so a change here reaches nearly every test.
const std::string kFile = "ABCDEFGH";
// In UPS numbers the high bit marks the last byte, so 88 88 are the two sizes, 8 and 8, and 82
// skips two bytes. Then 01 and 02 are XORed into the file and 00 ends the block: 43 ^ 01 = 42 and
// 44 ^ 02 = 46, which turns "ABCDEFGH" into "ABBFEFGH".
const std::string kUps = Sealed("UPS1" + Bytes({0x88, 0x88, 0x82, 0x01, 0x02, 0x00}), kFile, "ABBFEFGH");
// The two lines between a script's leading comments and its PATCHBYTE lines; they hold for a file
// of 8 bytes that is called game.bin.
const std::string kLines = "FILENAME=game.bin\r\nFILESIZE=8\r\n";

}  // namespace

// Each patch is converted, the script is compared byte for byte, and then zembrix runs that script
// on the same file. So the text and its effect are both pinned, the second without trusting the
// first.
TEST(Convert, EachFormatBecomesTheScriptThatMakesItsChange) {
  // The script expected is `head`, then kLines, then `lines`; `result` is what game.bin must hold
  // once zembrix has run it. `file` is the input, and where it is not kFile the loop takes the
  // case as one for --reverse.
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string head;
    std::string lines;
    std::string result;
  };
  // Stops at the open parenthesis: each case adds its format's name and the closing one.
  const std::string lead = "; zembrix patch script, made by zembrix-convert from p.bin (";
  const std::string patches = "; patches game.bin (8 bytes)\r\n";
  // The IPS case has a plain record (offset 1, size 2, "xy") and a run (offset 5, size 0, then
  // count 2 and "z"). The BPS case, after 3 bytes of metadata, reads 2 bytes of the source (84),
  // takes "xy" from the patch (85), copies 3 bytes from target offset 2 (8B 84) and reads the last
  // source byte (80). That copy overlaps its own output, so "xy" grows to "xyxyx".
  const Case cases[] = {
      {"IPS", "PATCH" + Bytes({0, 0, 1, 0, 2}) + "xy" + Bytes({0, 0, 5, 0, 0, 0, 2}) + "z" + "EOF", kFile,
       lead + "IPS)\r\n" + patches +
           "; an IPS patch names no file and holds no old bytes: the old bytes below are game.bin's own, so a check "
           "of this script on game.bin cannot show that it is the wrong file\r\n"
           "; 0 of the 4 bytes that the patch writes held that value already\r\n",
       "PATCHBYTE=1 CHANGE 42 TO 78\r\nPATCHBYTE=2 CHANGE 43 TO 79\r\nPATCHBYTE=5 CHANGE 46 TO 7A\r\n"
       "PATCHBYTE=6 CHANGE 47 TO 7A\r\n; 4 byte(s) changed\r\n",
       "AxyDEzzH"},
      {"UPS", kUps, kFile,
       lead + "UPS)\r\n" + patches + "; the UPS patch is for this file: 8 bytes with CRC-32 " + Crc(kFile) + "\r\n",
       "PATCHBYTE=2 CHANGE 43 TO 42\r\nPATCHBYTE=3 CHANGE 44 TO 46\r\n; 2 byte(s) changed\r\n", "ABBFEFGH"},
      {"UPS backwards, asked for with --reverse", kUps, "ABBFEFGH",
       lead + "UPS)\r\n" + patches + "; the UPS patch makes this file (8 bytes with CRC-32 " + Crc("ABBFEFGH") +
           "), so it was applied backwards: the script turns it back into the file the patch was made from\r\n",
       "PATCHBYTE=2 CHANGE 42 TO 43\r\nPATCHBYTE=3 CHANGE 46 TO 44\r\n; 2 byte(s) changed\r\n", kFile},
      {"BPS with metadata",
       Sealed("BPS1" + Bytes({0x88, 0x88, 0x83}) + "<m>" + Bytes({0x84, 0x85}) + "xy" + Bytes({0x8B, 0x84, 0x80}),
              kFile, "ABxyxyxH"),
       kFile,
       lead + "BPS)\r\n" + patches + "; the BPS patch is for this file: 8 bytes with CRC-32 " + Crc(kFile) + "\r\n" +
           "; the BPS patch carries 3 bytes of metadata, which this script does not keep\r\n",
       "PATCHBYTE=2 CHANGE 43 TO 78\r\nPATCHBYTE=3 CHANGE 44 TO 79\r\nPATCHBYTE=4 CHANGE 45 TO 78\r\n"
       "PATCHBYTE=5 CHANGE 46 TO 79\r\nPATCHBYTE=6 CHANGE 47 TO 78\r\n; 5 byte(s) changed\r\n",
       "ABxyxyxH"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("p.bin", c.patch);
    dir.write("game.bin", c.file);
    // A case that starts from another file than kFile starts from what the patch makes, and that
    // is turned back only on request.
    bool backwards = c.file != kFile;
    std::vector<std::string> args = {"-o", "ZEMBRIX.PAT", "p.bin", "game.bin"};
    if (backwards) args.insert(args.begin(), "--reverse");
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    // Only a patch applied backwards says so on the console too.
    std::string said = backwards ? "zembrix-convert: note: game.bin is the file p.bin makes, so it is applied "
                                   "backwards: the script turns it back into the file the patch was made from\n"
                                 : "";
    // Compared whole, so that an unexpected note on a forward conversion fails the test as well.
    EXPECT_EQ(r.err, said) << c.what;
    EXPECT_EQ(dir.read("ZEMBRIX.PAT"), c.head + kLines + c.lines) << c.what;
    EXPECT_EQ(dir.read("game.bin"), c.file) << c.what << ": the converter changed the file";
    // zembrix gets no arguments and reads the ZEMBRIX.PAT just written. It shows the name in
    // capitals, yet the file it patches is the lower-case game.bin, as the read after it proves.
    RunResult applied = RunProgram(kZembrix, dir.path());
    EXPECT_EQ(applied.err, "Patching GAME.BIN\nFilesize check OK!\n" + Verdict(0)) << c.what;
    EXPECT_EQ(dir.read("game.bin"), c.result) << c.what;
  }
}

// One directory serves every case, which works only because a refusal leaves nothing behind: an
// output or a changed input would spoil the cases after it. The order of the cases does not matter
// for the same reason.
TEST(Convert, WhatCannotBeAScriptIsRefusedWithOneLineAndNothingWritten) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("other.bin", "XXXXXXXX");
  dir.write("p.ups", kUps);
  // Offset 8 is the first one past the end of an 8-byte file, so this one byte would make the file
  // 9 bytes long.
  dir.write("grow.ips", "PATCH" + Bytes({0, 0, 8, 0, 1}) + "Z" + "EOF");
  // The record claims 5 bytes and only 2 follow. It starts right after the 5 letters of "PATCH",
  // hence "at byte 5" in the message expected.
  dir.write("cut.ips", "PATCH" + Bytes({0, 0, 1, 0, 5}) + "ab");
  dir.write("text.txt", "hello");
  // The content is the one p.ups wants, so that only the name can be the reason for the refusal.
  dir.write("a:b", kFile);
  // What kUps makes of kFile: it fits the patch's target and not its source, which is how the
  // converter can tell that a file is patched already.
  dir.write("made.bin", "ABBFEFGH");
  const std::string& usage = kConvertUsage;
  // In these cases status 1 goes with a patch or file that cannot be converted, and 64 with a
  // wrong command line; the message of a 64 ends with the usage text.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-o", "OUT.PAT", "p.ups", "other.bin"},
       1,
       "zembrix-convert: p.ups is for another file: it expects 8 bytes with CRC-32 " + Crc(kFile) +
           "; other.bin has 8 bytes with CRC-32 " + Crc("XXXXXXXX") + "\n"},
      // The file a UPS patch makes is turned back only when asked to; asked to, the file it is made
      // from is not; a patch that works one way only cannot be asked to.
      {{"-o", "OUT.PAT", "p.ups", "made.bin"},
       1,
       "zembrix-convert: made.bin looks patched already: it is the file p.ups makes\nzembrix-convert: note: "
       "--reverse turns made.bin back into the file p.ups was made from\n"},
      {{"--apply", "OUT.PAT", "p.ups", "made.bin"},
       1,
       "zembrix-convert: made.bin looks patched already: it is the file p.ups makes\nzembrix-convert: note: "
       "--reverse turns made.bin back into the file p.ups was made from\n"},
      {{"--reverse", "-o", "OUT.PAT", "p.ups", "game.bin"},
       1,
       "zembrix-convert: game.bin is the file p.ups is made for, not the one it makes: without --reverse, the patch "
       "patches it\n"},
      {{"--reverse", "--apply", "OUT.PAT", "cut.ips", "game.bin"},
       1,
       "zembrix-convert: --reverse turns back the file that a UPS, PPF, RUP or APS-GBA patch makes; cut.ips is IPS, a "
       "format that "
       "works "
       "one way only\n"},
      {{"--to", "ips", "--reverse"},
       64,
       "zembrix-convert: option '--reverse' goes with PATCH FILE, not with --to" + usage},
      {{"--to", "ips", "--fix-checksum"},
       64,
       "zembrix-convert: option '--fix-checksum' goes with PATCH FILE, not with --to" + usage},
      {{"-o", "OUT.PAT", "grow.ips", "game.bin"},
       1,
       "zembrix-convert: grow.ips would make game.bin 9 bytes long instead of 8: a patch script cannot change the "
       "size of a file\nzembrix-convert: note: zembrix-convert --apply NEW grow.ips game.bin writes the file it makes, "
       "of 9 bytes\n"},
      {{"-o", "OUT.PAT", "cut.ips", "game.bin"},
       1,
       "zembrix-convert: cut.ips is damaged: a record runs past the patch's end at byte 5\n"},
      {{"-o", "OUT.PAT", "text.txt", "game.bin"},
       1,
       "zembrix-convert: text.txt is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, IPS32 or BDF "
       "patch: "
       "it "
       "begins with neither "
       "PATCH, UPS1, BPS1, the bytes D6 C3 C4 00, PPF, NINJA2, APS10, APS1, PMSR, IPS32 nor BSDIFF40; a DPS patch is "
       "known by "
       "its name, "
       "which ends in "
       ".dps\n"},
      {{"-o", "OUT.PAT", "missing.ips", "game.bin"},
       1,
       "zembrix-convert: cannot read missing.ips: No such file or directory\n"},
      {{"-o", "OUT.PAT", "p.ups", "."}, 1, "zembrix-convert: cannot read .: Is a directory\n"},
      {{"-o", "OUT.PAT", "p.ups", "a:b"},
       1,
       "zembrix-convert: the name 'a:b' cannot be used: it begins with a letter and ':', which the patcher reads as "
       "a drive; give another with --name\n"},
      {{"-o", "OUT.PAT", "--name", "DIR/", "p.ups", "game.bin"},
       64,
       "zembrix-convert: option '--name': a name whose last component is empty, '.' or '..' names no file the "
       "patcher can open" +
           usage},
      {{}, 64, "zembrix-convert: expected two files, PATCH and FILE" + usage},
      {{"p.ups"}, 64, "zembrix-convert: expected two files, PATCH and FILE" + usage},
      {{"--to", "xyz"},
       64,
       "zembrix-convert: option '--to': the formats are ips, ups, bps, vcdiff, ppf, ebp, rup, aps-n64 and aps-gba" +
           usage},
      {{"--to", "ips", "p.ups"},
       64,
       "zembrix-convert: with --to it reads ZEMBRIX.PAT of the current directory, and takes no file: for a patch of "
       "two files, make their script first (zembrix-diff -o ZEMBRIX.PAT OLD NEW), then give --to" +
           usage},
      {{"--to", "ips", "--name", "X"},
       64,
       "zembrix-convert: option '--name' names the file of a script that is written, not with --to" + usage},
      {{"--file", "X", "p.ups", "game.bin"}, 64, "zembrix-convert: option '--file' goes with --to" + usage},
      {{"--to", "ips", "--facts"},
       64,
       "zembrix-convert: option '--facts' tells of a patch read, not with --to" + usage},
      {{"--frob"}, 64, "zembrix-convert: unknown option '--frob'" + usage},
  };
  for (const auto& c : cases) {
    RunResult r = Convert(dir, c.args);
    // back() on an empty vector is undefined, and one case passes no arguments at all, so that one
    // gets a label of its own.
    std::string what = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
    // The cases with --apply name OUT.PAT too, so this also covers a made file that should not
    // have been written.
    EXPECT_FALSE(dir.exists("OUT.PAT")) << what;
  }
  // Checked once, after the loop: a case that had changed the file would also have upset the
  // CRC-32s that later cases expect.
  EXPECT_EQ(dir.read("game.bin"), kFile);
  // A file of 4 GiB or more has offsets no PATCHBYTE line can name (a sparse one here).
  dir.write("huge.bin", "");
  // The shift is done in off_t because 1 << 32 does not fit an int. Exactly 4 GiB is the smallest
  // size that the message covers, so this tests the limit itself.
  ASSERT_EQ(truncate(dir.at("huge.bin").c_str(), off_t{1} << 32), 0);
  // p.ups is made for 8 bytes, so this file does not fit it either; the message expected shows
  // that the size limit is answered first.
  RunResult huge = Convert(dir, {"-o", "OUT.PAT", "p.ups", "huge.bin"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_EQ(huge.err, "zembrix-convert: huge.bin is 4 GiB or more: PATCHBYTE offsets end below 4 GiB\n");
  EXPECT_FALSE(dir.exists("OUT.PAT"));
}

// A random change goes from zembrix-diff's script to a patch and back to a script, once for each
// format, and the commands must come out the same. The last script is then applied, to tie the
// text to the real bytes.
TEST(Convert, ScriptsRoundTripThroughEveryFormat) {
  // The seed is fixed and the standard defines what mt19937 yields, so a failure in a given round
  // comes back on the next run. The order of the calls to random() is part of the data: one call
  // more or less changes everything after it.
  std::mt19937 random(20261223);
  for (int round = 0; round < 6; ++round) {
    ScratchDir dir;
    // From 1 to 300,000 bytes. The size is never 0, which random() % size below depends on.
    size_t size = 1 + random() % 300000;
    std::string original(size, '\0');
    for (char& c : original) c = static_cast<char>(random());
    std::string changed = original;
    // Counts down to 0 inclusive, so there are 1 to 200 changed stretches. At least one byte has
    // to differ in the end, since --to writes no patch for a script that changes nothing.
    for (int n = random() % 200; n >= 0; --n) {
      size_t at = random() % size;
      size_t run = 1 + random() % 20;
      unsigned char value = static_cast<unsigned char>(random());
      // A stretch that starts near the end is clipped there. About a third of its bytes take the
      // same `value`, so equal neighbours turn up among the random ones.
      for (size_t i = at; i < at + run && i < size; ++i)
        changed[i] = static_cast<char>(random() % 3 == 0 ? value : random());
    }
    dir.write("old.bin", original);
    dir.write("new.bin", changed);
    // The converter is run on this copy, under the name the script gives. It stays as it is
    // through the loop over the formats, and the next format needs the old bytes again.
    dir.write("GAME.BIN", original);
    ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--name", "GAME.BIN", "-o", "ZEMBRIX.PAT", "old.bin", "new.bin"}})
                  .status,
              0);
    std::string script = dir.read("ZEMBRIX.PAT");
    for (const char* format : {"ips", "ups", "bps"}) {
      std::string patch = std::string("p.") + format;
      // With --to the script is not named on the command line: it is ZEMBRIX.PAT of the directory
      // the program runs in.
      RunResult to = Convert(dir, {"--to", format, "-o", patch});
      ASSERT_EQ(to.status, 0) << format << ": " << to.err;
      // A clean run patched nothing: its console is not shown.
      EXPECT_EQ(to.err, "") << format;
      // --name keeps the FILENAME line equal to the one zembrix-diff wrote, so that the two
      // scripts can be compared line for line.
      RunResult back = Convert(dir, {"-o", "BACK.PAT", "--name", "GAME.BIN", patch, "GAME.BIN"});
      ASSERT_EQ(back.status, 0) << format << ": " << back.err;
      // Only the commands are compared, because the comment lines name the program and the patch
      // that a script was made from and so differ.
      EXPECT_EQ(Commands(dir.read("BACK.PAT")), Commands(script)) << format << " in round " << round;
    }
    // The converter's script, applied by zembrix, gives the bytes the patch gives.
    dir.write("ZEMBRIX.PAT", dir.read("BACK.PAT"));
    // BACK.PAT is the script of the last format in the list, bps; the other two are covered by the
    // comparison of commands above.
    RunResult applied = RunProgram(kZembrix, dir.path());
    EXPECT_EQ(applied.status, 0) << applied.err;
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing up to 300,000
    // random bytes twice.
    EXPECT_TRUE(dir.read("GAME.BIN") == changed) << "round " << round;
  }
}

// With --to the script is tried out first, and a patch is written only if that run would end well
// and changes a single file, or the one named with --file. The files on disk must stay as they are
// in every case, for the run is a dry one.
TEST(Convert, AScriptBecomesAPatchOnlyWhereItWouldSucceed) {
  ScratchDir dir;
  // Both files hold the same bytes, so the two-file script can change one byte in each and both
  // changes match.
  dir.write("A.BIN", kFile);
  dir.write("B.BIN", kFile);
  struct Case {
    const char* what;
    std::string script;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"an error counted",
       Lines({"FILENAME=A.BIN", "PATCHBYTE=0 CHANGE 00 TO 01"}),
       {"--to", "bps", "-o", "OUT"},
       1,
       "Patching A.BIN\nError in PATCHBYTE, Old byte does not MATCH in line 2\n" + Verdict(1) +
           "zembrix-convert: the script would not end with \"File patched successfully\": no patch is written\n"},
      {"a failure stop",
       Lines({"FILENAME=A.BIN", "PATCHBYTE=9 CHANGE 00 TO 01"}),
       {"--to", "ups"},
       1,
       "Patching A.BIN\nRuntime error 100 at 0003:0020.\nzembrix-convert: the script's run stopped with a failure: "
       "no patch is written\n"},
      {"no script",
       "",
       {"--to", "ips", "-o", "OUT"},
       1,
       "Could not find ZEMBRIX.PAT!\nzembrix-convert: the script would not end with \"File patched successfully\": no "
       "patch is written\n"},
      {"no change",
       Lines({"FILENAME=A.BIN"}),
       {"--to", "ips", "-o", "OUT"},
       1,
       "zembrix-convert: the script changes no byte of any file: there is no patch to write\n"},
      {"two files",
       Lines({"FILENAME=A.BIN", "PATCHBYTE=0 CHANGE 41 TO 61", "FILENAME=B.BIN", "PATCHBYTE=1 CHANGE 42 TO 62"}),
       {"--to", "ips", "-o", "OUT"},
       1,
       "zembrix-convert: the script changes 2 files; name the one to write the patch of with --file: A.BIN, "
       "B.BIN\n"},
  };
  for (const auto& c : cases) {
    // An empty `script` means that there is none. The file has to be removed, because the case
    // before has left its own ZEMBRIX.PAT in the shared directory.
    if (c.script.empty()) {
      unlink(dir.at("ZEMBRIX.PAT").c_str());
    } else {
      dir.write("ZEMBRIX.PAT", c.script);
    }
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    // The failure stop is run without -o, so a patch would come out here and the check for OUT
    // alone would miss it.
    EXPECT_EQ(r.out, "") << c.what << ": a report or a patch on standard output";
    EXPECT_FALSE(dir.exists("OUT")) << c.what;
    EXPECT_EQ(dir.read("A.BIN"), kFile) << c.what;
  }
  // The same script that was refused for changing two files, now with one of them picked.
  dir.write("ZEMBRIX.PAT",
            Lines({"FILENAME=A.BIN", "PATCHBYTE=0 CHANGE 41 TO 61", "FILENAME=B.BIN", "PATCHBYTE=1 CHANGE 42 TO 62"}));
  // The name is given in lower case while the script and the directory have B.BIN: --file matches
  // without regard to case.
  RunResult r = Convert(dir, {"--to", "ips", "--file", "b.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Offset 1, size 1, then "b" (62). Without -o the patch goes to standard output, and the change
  // to A.BIN has no part in it.
  EXPECT_EQ(r.out, "PATCH" + Bytes({0, 0, 1, 0, 1}) + "b" + "EOF");
  EXPECT_EQ(dir.read("B.BIN"), kFile);
}

// An IPS record has three bytes for its offset, so FFFFFF is the last one it can name. The offset
// here is one more.
TEST(Convert, AnIpsPatchCannotReachPast16MiB) {
  ScratchDir dir;
  dir.write("BIG.BIN", "");
  // A sparse file of 16 MiB and 16 bytes, so that offset 1000000 lies inside it and reads as 00,
  // the old byte the script asks for. The refusal is then about the format and not about the
  // script.
  ASSERT_EQ(truncate(dir.at("BIG.BIN").c_str(), 0x1000010), 0);
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=BIG.BIN", "PATCHBYTE=1000000 CHANGE 00 TO 01"}));
  RunResult r = Convert(dir, {"--to", "ips", "-o", "OUT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zembrix-convert: an IPS patch reaches offsets up to FFFFFF: the script changes BIG.BIN at offset "
            "1000000\n");
  EXPECT_FALSE(dir.exists("OUT"));
  // The same script does become a BPS patch, whose numbers have no such limit, so nothing but the
  // choice of IPS stood in the way.
  RunResult bps = Convert(dir, {"--to", "bps", "-o", "OUT"});
  EXPECT_EQ(bps.status, 0) << bps.err;
}

TEST(Convert, OverlappingIpsRecordsGiveTheBytesTheFormatGives) {
  ScratchDir dir;
  // Each byte equals its own offset, which makes the old bytes in the script easy to check: CHANGE
  // 04 at offset 4, CHANGE 05 at offset 5.
  const std::string file = Bytes({0, 1, 2, 3, 4, 5, 6, 7});
  dir.write("GAME.BIN", file);
  // Record 4 writes 58 59, record 5 writes 5A over the 59: the format gives 58 5A.
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 4, 0, 2, 0x58, 0x59, 0, 0, 5, 0, 1, 0x5A}) + "EOF");
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.ips", "GAME.BIN"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Offset 5 is written twice by the patch and gets one line, from the file's 05 to the final 5A.
  // A line per write would need 59 as the old byte of the second, a value that the file never
  // held.
  EXPECT_EQ(Commands(dir.read("ZEMBRIX.PAT")),
            "FILENAME=GAME.BIN\nFILESIZE=8\nPATCHBYTE=4 CHANGE 04 TO 58\nPATCHBYTE=5 CHANGE 05 TO 5A\n");
  // The check runs before zembrix does, while the file still has its old bytes; afterwards the
  // CHANGE values would no longer match.
  RunResult explained = RunProgram(kCheck, dir.path(), {.args = {"--explain"}});
  EXPECT_EQ(explained.err, "Patching GAME.BIN\nFilesize check OK!\n" + Verdict(0));
  EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0);
  EXPECT_EQ(dir.read("GAME.BIN"), Bytes({0, 1, 2, 3, 0x58, 0x5A, 6, 7}));
}

TEST(Convert, ASmallIpsPatchOfRunsOverAndOverGivesAtMostALinePerByte) {
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "a dynamically linked program needs more address space";
  ScratchDir dir;
  // Filled with 01, a value that no run writes, so each byte that a run covers differs and gets
  // its line. The runs stop one byte short of the end, at FFFE.
  dir.write("GAME.BIN", std::string(65536, '\x01'));
  // 513 runs of 65,535 bytes at offset 0: 4,104 bytes that rewrite 33 million.
  std::string patch = "PATCH";
  // One run takes 8 bytes: offset 0 in three, size 0 in two, count FFFF in two and the value. The
  // values alternate between 02 and 03; the last run has i = 512, which is even, so 02 is what
  // remains.
  for (int i = 0; i < 513; ++i) patch += Bytes({0, 0, 0, 0, 0, 0xFF, 0xFF, i % 2 == 0 ? 2 : 3});
  dir.write("fix.ips", patch + "EOF");
  ASSERT_EQ(patch.size(), 5u + 513 * 8);
  // A limit of 64 MiB on the address space: the program, the file and the script fit in it.
  RunResult r =
      RunProgram(kConvert, dir.path(),
                 {.wrapper = {"prlimit", "--as=67108864", "--"}, .args = {"-o", "OUT", "fix.ips", "GAME.BIN"}});
  // Building a line for each write, 513 times 65,535 of them, would not fit in the limit; success
  // here means that the overlapping runs were reduced to their final bytes first.
  ASSERT_EQ(r.status, 0) << r.err;
  std::string commands = Commands(dir.read("OUT"));
  // FILENAME and FILESIZE make the 2, and each offset from 0 to FFFE has one line, however often
  // it was written.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), '\n'), 2 + 65535);
  // The last offset covered, with the value of the last run and the file's own old byte.
  EXPECT_NE(commands.find("PATCHBYTE=FFFE CHANGE 01 TO 02\n"), std::string::npos);
}

TEST(Convert, WhereMemoryCannotBeHadTheAnswerIsOneLine) {
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "a dynamically linked program needs more address space";
  ScratchDir dir;
  dir.write("GAME.BIN", std::string(65536, '\0'));
  // Records that overlap are sorted out in tables of the records: a million of them do not fit
  // in 40 MB.
  std::string patch = "PATCH";
  for (int i = 0; i < 1000000; ++i) {
    // The offsets fall by one from record to record, starting at 1000000 % 65536 = 16960, and wrap
    // from 0 to 65535. So the records are out of order and most offsets are written about 15
    // times, which is what forces the sorting out.
    int at = (1000000 - i) % 65536;
    // One record is 6 bytes, so the patch takes about 6 MB. The offset is stored with its high
    // byte first; as `at` stays below 65536, that byte is 0 throughout.
    patch += Bytes({at >> 16, at >> 8 & 0xFF, at & 0xFF, 0, 1, 0x41});
  }
  dir.write("big.ips", patch + "EOF");
  RunResult r =
      RunProgram(kConvert, dir.path(),
                 {.wrapper = {"prlimit", "--as=40000000", "--"}, .args = {"-o", "OUT", "big.ips", "GAME.BIN"}});
  EXPECT_EQ(r.status, 1);
  // The whole of the console is compared, so a crash, an uncaught exception's text or half a
  // report would fail here.
  EXPECT_EQ(r.err, "zembrix-convert: out of memory\n");
  EXPECT_FALSE(dir.exists("OUT"));
  // The control run: the same patch and file convert without the limit, so it was the memory that
  // failed and not the input.
  RunResult unlimited = Convert(dir, {"-o", "OUT", "big.ips", "GAME.BIN"});
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
}

// An output is matched with the inputs by the file it leads to and not by its spelling, so
// symbolic and hard links to an input are refused as well. With --to the inputs are the script and
// the file that it changes.
TEST(Convert, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  dir.write("GAME.BIN", kFile);
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF");
  // The script writes the name in lower case while the directory has it in capitals; the converter
  // must still see that hard.bin is the file the script names.
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=game.bin", "PATCHBYTE=0 CHANGE 41 TO 61"}));
  // A symbolic link's target is read relative to the link, so a bare name is enough here. The hard
  // link below needs full paths, since the test does not run in the scratch directory.
  ASSERT_EQ(symlink("GAME.BIN", dir.at("link.bin").c_str()), 0);
  ASSERT_EQ(link(dir.at("GAME.BIN").c_str(), dir.at("hard.bin").c_str()), 0);
  const std::string lead = "zembrix-convert: -o ";
  const std::string reads = ", which it reads: give another output file\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The message gives the output as typed and the input as it is found on disk, GAME.BIN even
  // where the script says game.bin. One case joins -o and its value in a single argument.
  const Case cases[] = {
      {{"-o", "GAME.BIN", "fix.ips", "GAME.BIN"}, lead + "GAME.BIN would replace GAME.BIN" + reads},
      {{"-o", "fix.ips", "fix.ips", "GAME.BIN"}, lead + "fix.ips would replace fix.ips" + reads},
      {{"-o", "link.bin", "fix.ips", "GAME.BIN"}, lead + "link.bin would replace GAME.BIN" + reads},
      {{"-ohard.bin", "fix.ips", "GAME.BIN"}, lead + "hard.bin would replace GAME.BIN" + reads},
      {{"--to", "bps", "-o", "ZEMBRIX.PAT"}, lead + "ZEMBRIX.PAT would replace ZEMBRIX.PAT" + reads},
      {{"--to", "bps", "-o", "hard.bin"}, lead + "hard.bin would replace GAME.BIN" + reads},
  };
  for (const auto& c : cases) {
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(dir.read("GAME.BIN"), kFile) << c.args[1];
    EXPECT_EQ(dir.read("fix.ips"), "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF") << c.args[1];
    EXPECT_EQ(dir.read("ZEMBRIX.PAT"), Lines({"FILENAME=game.bin", "PATCHBYTE=0 CHANGE 41 TO 61"})) << c.args[1];
  }
  // Exactly the five entries made above: GAME.BIN, fix.ips, ZEMBRIX.PAT and the two links. A file
  // added to the setup has to be counted here too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5) << "a temporary file was left";
}

// With descriptor 1 closed, the next file a program opens can be given that number, and what is
// meant for standard output would go into it. So the program has to notice this at the start, and
// it matters only where the result goes to standard output.
TEST(Convert, AClosedStandardOutputIsAnErrorUnlessTheOutputIsAFile) {
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "the tool that runs the program takes the closed descriptor";
  ScratchDir dir;
  dir.write("GAME.BIN", kFile);
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF");
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=GAME.BIN", "PATCHBYTE=0 CHANGE 41 TO 61"}));
  // The program's path and arguments come after this wrapper, so the shell sees them as $0 and $@.
  // Through exec the program takes the shell's place, and the status checked is its own.
  const std::vector<std::string> closed = {"sh", "-c", "exec \"$0\" \"$@\" >&-"};
  const std::string refusal = "zembrix-convert: standard output was closed when the program started: give -o FILE\n";
  // Both directions, a patch to a script and a script to a patch, neither with -o.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"fix.ips", "GAME.BIN"}, {"--to", "bps"}}) {
    RunResult r = RunProgram(kConvert, dir.path(), {.wrapper = closed, .args = args});
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, refusal) << args[0];
  }
  RunResult r = RunProgram(kConvert, dir.path(), {.wrapper = closed, .args = {"--to", "ips", "-o", "OUT"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // Offset 0, size 1 and "a" (61): with a file to write to, the closed descriptor makes no
  // difference.
  EXPECT_EQ(dir.read("OUT"), "PATCH" + Bytes({0, 0, 0, 0, 1}) + "a" + "EOF");
  EXPECT_EQ(dir.read("GAME.BIN"), kFile);
}

TEST(Convert, APatchIsNotMadeOfStandardInput) {
  ScratchDir dir;
  dir.write("GAME.BIN", kFile);
  // An empty FILENAME makes the script patch standard input, which each case below connects to
  // GAME.BIN in its own way.
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=", "PATCHBYTE=0 CHANGE 41 TO 61"}));
  const std::string refusal =
      "zembrix-convert: the script changes standard input (an empty FILENAME): a patch is made of a file the script "
      "names, not of standard input\n";
  struct Case {
    const char* what;
    std::string redirection;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Opened with 0<>, standard input can be written, so the script's run succeeds and the converter
  // itself refuses. Naming the same file with --file does not get round that. Opened for reading
  // only, the run already stops at the failure and the refusal is never reached.
  const Case cases[] = {
      {"open for reading and writing", "0<>GAME.BIN", {"--to", "ips", "-o", "OUT"}, 1, refusal},
      {"the same file named with --file",
       "0<>GAME.BIN",
       {"--to", "ips", "--file", "GAME.BIN", "-o", "OUT"},
       1,
       refusal},
      {"open for reading only",
       "<GAME.BIN",
       {"--to", "ips", "-o", "OUT"},
       1,
       "Patching \nRuntime error 006 at 0003:0040.\nzembrix-convert: the script's run stopped with a failure: no patch "
       "is written\n"},
  };
  for (const auto& c : cases) {
    // The redirection is part of the shell's command line, applied just before the program takes
    // the shell's place.
    RunResult r = RunProgram(kConvert, dir.path(),
                             {.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" " + c.redirection}, .args = c.args});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_FALSE(dir.exists("OUT")) << c.what;
    // In the first two cases the program holds GAME.BIN open for writing as its standard input, so
    // the dry run has to keep its change out of the file.
    EXPECT_EQ(dir.read("GAME.BIN"), kFile) << c.what;
  }
}

TEST(Convert, AnIpsPatchIsToldForWhatItCanShow) {
  // The comments that come before the count of bytes already there; that count is left out when
  // the patch has no record.
  const std::string lead =
      "; zembrix patch script, made by zembrix-convert from fix.ips (IPS)\r\n"
      "; patches game.bin (8 bytes)\r\n"
      "; an IPS patch names no file and holds no old bytes: the old bytes below are game.bin's "
      "own, so a check of this script on game.bin cannot show that it is the wrong file\r\n";
  struct Case {
    const char* what;
    std::string records;
    int status;
    std::string err;
    std::string script;
  };
  // The note needs more than half of the bytes to be there already: 2 of 3 gives it, 1 of 2 does
  // not, and 3 of 3 is refused as patched. The last record starts at offset 6 with 4 bytes and
  // would end at 10; cut back to size 8, only Q and R are left, and the count speaks of 2 bytes
  // and not 4.
  const Case cases[] = {
      {"every byte it writes is there already", Bytes({0, 0, 1, 0, 3}) + "BCD", 1,
       "zembrix-convert: game.bin looks patched already: it holds all 3 bytes that fix.ips writes\n", ""},
      {"no record", "", 0, "zembrix-convert: note: fix.ips writes no byte of game.bin: the script changes nothing\n",
       lead + kLines + "; 0 byte(s) changed\r\n"},
      {"more than half there already", Bytes({0, 0, 1, 0, 3}) + "BCx", 0,
       "zembrix-convert: note: 2 of the 3 bytes that fix.ips writes hold that value already in game.bin: it may be "
       "partly patched already\n",
       lead + "; 2 of the 3 bytes that the patch writes held that value already\r\n" + kLines +
           "PATCHBYTE=3 CHANGE 44 TO 78\r\n; 1 byte(s) changed\r\n"},
      {"half there already, as IPS writers do", Bytes({0, 0, 1, 0, 2}) + "Bx", 0, "",
       lead + "; 1 of the 2 bytes that the patch writes held that value already\r\n" + kLines +
           "PATCHBYTE=2 CHANGE 43 TO 78\r\n; 1 byte(s) changed\r\n"},
      {"a record past the end, cut back by the size after EOF", Bytes({0, 0, 6, 0, 4}) + "QRST", 0, "",
       lead + "; 0 of the 2 bytes that the patch writes held that value already\r\n" + kLines +
           "PATCHBYTE=6 CHANGE 47 TO 51\r\nPATCHBYTE=7 CHANGE 48 TO 52\r\n; 2 byte(s) changed\r\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("game.bin", kFile);
    // Three bytes after EOF give the size the file is to have, high byte first, here 8. Only the
    // case with QRST has them; without them that record would make the file longer and be refused.
    std::string size = c.records.find("QRST") != std::string::npos ? Bytes({0, 0, 8}) : "";
    dir.write("fix.ips", "PATCH" + c.records + "EOF" + size);
    RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.ips", "game.bin"});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    if (c.status != 0) {
      EXPECT_FALSE(dir.exists("ZEMBRIX.PAT")) << c.what;
      // A refused case has no script to compare or apply, and its `script` is empty.
      continue;
    }
    EXPECT_EQ(dir.read("ZEMBRIX.PAT"), c.script) << c.what;
    RunResult applied = RunProgram(kZembrix, dir.path());
    EXPECT_EQ(applied.err, "Patching GAME.BIN\nFilesize check OK!\n" + Verdict(0)) << c.what;
  }
}

TEST(Convert, AFileOf2GiBGetsANoteThatItsScriptHasNoSizeLine) {
  ScratchDir dir;
  dir.write("huge.bin", "");
  // Exactly 2 GiB, the smallest size that the note speaks of; the file is sparse and takes up next
  // to no room.
  ASSERT_EQ(truncate(dir.at("huge.bin").c_str(), off_t{1} << 31), 0);
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF");
  RunResult r = Convert(dir, {"-o", "OUT", "fix.ips", "huge.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "zembrix-convert: note: huge.bin is 2 GiB or more: no FILESIZE line can name its size, so the script has "
            "none\n");
  // No FILESIZE line follows FILENAME. The old byte is 00 because the hole reads as zeros, and 78
  // is the "x" of the patch.
  EXPECT_EQ(Commands(dir.read("OUT")), "FILENAME=huge.bin\nPATCHBYTE=1 CHANGE 00 TO 78\n");
}

TEST(Convert, TheLastIpsOffsetIsWritten) {
  ScratchDir dir;
  dir.write("BIG.BIN", "");
  // 16 MiB exactly, so the last byte is at FFFFFF, the highest offset that three bytes can hold.
  // It is the accepted neighbour of the offset refused in AnIpsPatchCannotReachPast16MiB.
  ASSERT_EQ(truncate(dir.at("BIG.BIN").c_str(), 0x1000000), 0);
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=BIG.BIN", "PATCHBYTE=FFFFFF CHANGE 00 TO 01"}));
  RunResult r = Convert(dir, {"--to", "ips", "-o", "fix.ips"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three bytes of offset, FF FF FF, then size 1 and the new byte 01.
  EXPECT_EQ(dir.read("fix.ips"), "PATCH" + Bytes({0xFF, 0xFF, 0xFF, 0, 1, 1}) + "EOF");
  r = Convert(dir, {"-o", "BACK.PAT", "--name", "BIG.BIN", "fix.ips", "BIG.BIN"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Commands(dir.read("BACK.PAT")), "FILENAME=BIG.BIN\nFILESIZE=16777216\nPATCHBYTE=FFFFFF CHANGE 00 TO 01\n");
}

// A page that lies past the new end of a mapped file raises SIGBUS when it is read. The program
// must turn that into its one-line error and leave neither an output nor a temporary file.
TEST(Convert, AFileCutShortWhileItIsReadEndsTheConversionWithOneLine) {
  // The first madvise must be the program's own, not a loader's or a sanitizer's.
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "only the statically linked programs make no calls but their own";
  ScratchDir probe;
  // strace may be missing, or tracing may be forbidden; a trial run on `true` tells both apart
  // from a real failure.
  if (RunProgram("strace", probe.path(), {.args = {"-qq", "-o", "/dev/null", "true"}}).status != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  // Eight MiB, far more than the 4096 bytes left after the cut, so most of the mapping has no file
  // behind it any more.
  std::string big = PatternBytes(8 << 20, 3);
  std::string changed = big;
  changed[5] = static_cast<char>(changed[5] ^ 1);
  // The file is cut short right after it is mapped: strace holds the program in the madvise
  // right after the mapping (the first; in a build that maps every target at its first byte, the
  // second, after the dry run's own) until the shell has seen it there and cut the file.
  auto cutAfterMapping = [](int when) {
    // The delay is in microseconds, half a second, while the shell looks at the trace every
    // hundredth. ${n:-0} stands in until the trace file exists. The program runs in the
    // background, and `wait $!` hands back its status through strace, which is what the test
    // checks.
    return "strace -qq -o trace -e trace=madvise -e inject=madvise:delay_exit=500000:when=" + std::to_string(when) +
           " \"$0\" \"$@\" & until n=$(grep -c madvise trace 2>/dev/null); [ \"${n:-0}\" -ge " + std::to_string(when) +
           " ]; do sleep 0.01; done; truncate -s 4096 GAME.BIN; wait $!";
  };
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string console;
    int when;
  };
  const Case cases[] = {
      {"a patch to a script", {"-o", "OUT", "fix.bps", "GAME.BIN"}, "", 1},
      {"a script to a patch", {"--to", "bps", "-o", "OUT"}, "", ZEMBRIX_MAP_AFTER == 0 ? 2 : 1},
  };
  // Each case needs a directory of its own, because the run before has cut its GAME.BIN short.
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("GAME.BIN", big);
    dir.write("new.bin", changed);
    ASSERT_EQ(
        RunProgram(kDiff, dir.path(), {.args = {"--name", "GAME.BIN", "-o", "ZEMBRIX.PAT", "GAME.BIN", "new.bin"}})
            .status,
        0);
    // Script and patch are both made while the file is still whole, so either direction has its
    // input ready and only the traced run meets the cut.
    ASSERT_EQ(Convert(dir, {"--to", "bps", "-o", "fix.bps"}).status, 0);
    RunResult r = RunProgram(kConvert, dir.path(), {.wrapper = {"sh", "-c", cutAfterMapping(c.when)}, .args = c.args});
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.console + "zembrix-convert: cannot read GAME.BIN: it was cut short while it was read\n")
        << c.what;
    EXPECT_FALSE(dir.exists("OUT")) << c.what;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // rfind with position 0 is a test of the beginning: it gives 0 only for names that start
      // with ".OUT". The entries are not counted, because strace leaves its own trace file in the
      // directory.
      EXPECT_NE(entry.path().filename().string().rfind(".OUT", 0), 0u) << c.what << ": a temporary file was left";
    }
  }
}

// A large file's CRC-32 is read by a few threads at once; where the host starts none (strace
// fails every clone here, as a limit on threads or on memory for their stacks would), the
// program reads it alone, to the same patch and the same script.
TEST(Convert, WhereNoThreadCanBeStartedALargeFileIsReadAloneToTheSameAnswer) {
  // A sanitizer's runtime or valgrind would start threads of its own, and stop under strace.
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "only the statically linked programs start no threads but their own";
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "the tool that runs the program starts threads of its own";
  ScratchDir probe;
  if (RunProgram("strace", probe.path(), {.args = {"-qq", "-o", "/dev/null", "true"}}).status != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  // Both calls are covered, as a C library may start a thread with either one. EAGAIN is what the
  // kernel gives when no more threads are allowed.
  const std::vector<std::string> noThreads = {
      "strace", "-qq", "-o", "/dev/null", "-e", "trace=clone,clone3", "-e", "inject=clone,clone3:error=EAGAIN"};
  ScratchDir dir;
  std::string big = PatternBytes(48 << 20, 5);
  std::string changed = big;
  // One change near the start, one at 17 MiB and one in the very last byte, so a part of the file
  // left out or joined in the wrong order would show in the result. XOR with 5A changes any byte,
  // whatever the pattern holds there.
  for (size_t at : {size_t{7}, size_t{17} << 20, (size_t{48} << 20) - 1})
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
  dir.write("GAME.BIN", big);
  dir.write("new.bin", changed);
  ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--name", "GAME.BIN", "-o", "ZEMBRIX.PAT", "GAME.BIN", "new.bin"}})
                .status,
            0);
  // This patch and the script on the next line are made without strace in the way, and are what
  // the runs without threads are compared with.
  ASSERT_EQ(Convert(dir, {"--to", "bps", "-o", "fix.bps"}).status, 0);
  ASSERT_EQ(Convert(dir, {"-o", "fix.pat", "fix.bps", "GAME.BIN"}).status, 0);
  RunResult made = RunProgram(kConvert, dir.path(), {.wrapper = noThreads, .args = {"--to", "bps", "-o", "alone.bps"}});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(dir.read("alone.bps"), dir.read("fix.bps"));
  RunResult read =
      RunProgram(kConvert, dir.path(), {.wrapper = noThreads, .args = {"-o", "alone.pat", "fix.bps", "GAME.BIN"}});
  EXPECT_EQ(read.status, 0) << read.err;
  // Doing the work alone is no error to report: the console stays empty.
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(dir.read("alone.pat"), dir.read("fix.pat"));
}

// System tools (md5sum, sha1sum) run on files in `dir`, side by side, and what each prints as
// its digest, once asked for.
std::vector<FILE*> StartTools(const ScratchDir& dir, const std::vector<std::string>& commands) {
  std::vector<FILE*> pipes;
  // popen returns as soon as the shell is started, so the tools run at the same time. Each pipe
  // has to be handed to ToolDigests, which closes it. The path stands in single quotes and must
  // not hold one itself.
  for (const auto& command : commands) pipes.push_back(popen(("cd '" + dir.path() + "' && " + command).c_str(), "r"));
  return pipes;
}

// The digests come in the order of the commands. fgets waits until a tool has printed its line,
// and the digest is the text before the first space. A tool that did not start or printed nothing
// gives an empty string, which then fails the comparison in the test.
std::vector<std::string> ToolDigests(const std::vector<FILE*>& pipes) {
  std::vector<std::string> digests;
  for (FILE* pipe : pipes) {
    char line[512] = {};
    bool read = pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr;
    if (pipe != nullptr) pclose(pipe);
    std::string text = read ? line : "";
    digests.push_back(text.substr(0, text.find(' ')));
  }
  return digests;
}

// A file's CRC-32, MD5 and SHA-1 as the facts line shows them, the digests as md5sum and sha1sum
// give them.
std::string SumsJson(const ScratchDir& dir, const std::string& name) {
  // The name goes to the shell unquoted, so it must have no spaces or special characters; the
  // tests pass plain names such as p.bin.
  auto digests = ToolDigests(StartTools(dir, {"md5sum " + name, "sha1sum " + name}));
  return "{\"crc\":\"" + Crc(dir.read(name)) + "\",\"md5\":\"" + digests[0] + "\",\"sha1\":\"" + digests[1] + "\"}";
}

// The CRC-32 a patch holds in its last four bytes, as the facts show it.
std::string StoredCrc(const std::string& patch) {
  uint32_t crc = 0;
  // The low byte comes first: the bytes 78 56 34 12 give 12345678. The cast to unsigned char keeps
  // a byte above 7F from being extended with ones. The patch must have at least 4 bytes.
  for (size_t i = 0; i < 4; ++i) crc |= uint32_t{static_cast<unsigned char>(patch[patch.size() - 4 + i])} << (8 * i);
  // Eight hex digits and the closing NUL.
  char text[9];
  std::snprintf(text, sizeof text, "%08X", crc);
  return text;
}

TEST(Convert, TheFactsLineTellsAProgramWhatThePatchNamesAndWhatTheFileIs) {
  const std::string bps = Sealed("BPS1" + Bytes({0x88, 0x88, 0x80, 0x9F}), kFile, kFile);
  // For a whole patch the CRC-32 of everything before the last four bytes is the value stored in
  // them, so the facts can be foretold without reading it back.
  const std::string ownUps = Crc(kUps.substr(0, kUps.size() - 4));
  const std::string ownBps = Crc(bps.substr(0, bps.size() - 4));
  // `facts` is the line without its two sums members, which the loop adds, since they come from
  // md5sum and sha1sum. `reverse` gives --reverse to both runs of the case.
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string facts;
    int status;
    bool reverse = false;
    // Whether FILE was read (it is not where PATCH is no patch).
    bool fileRead = true;
  };
  // Serves as source, as target or as file, wherever kFile plays that part.
  const std::string file8 = "{\"size\":8,\"crc\":\"" + Crc(kFile) + "\"}";
  // In the damaged BPS only the last byte is changed, the high byte of the stored CRC-32, and
  // patchCrc shows what is stored and not what the bytes add up to. The longer IPS writes 2 bytes
  // at offset 8 and so makes 10. The VCDIFF header announces 6 bytes of application data, with a
  // quote, a backslash and a 01 that must be escaped in JSON.
  const Case cases[] = {
      {"UPS", kUps, kFile,
       "{\"format\":\"UPS\",\"patchCrc\":\"" + ownUps + "\",\"source\":" + file8 +
           ",\"target\":{\"size\":8,\"crc\":\"" + Crc("ABBFEFGH") + "\"},\"file\":" + file8 +
           ",\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":null,\"makes\":"
           "null,\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,\"description\":null,\"checksums\":"
           "null}",
       0},
      {"UPS given what it makes", kUps, "ABBFEFGH",
       "{\"format\":\"UPS\",\"patchCrc\":\"" + ownUps + "\",\"source\":" + file8 +
           ",\"target\":{\"size\":8,\"crc\":\"" + Crc("ABBFEFGH") + "\"},\"file\":{\"size\":8,\"crc\":\"" +
           Crc("ABBFEFGH") +
           "\"},\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":true,\"reversible\":true,"
           "\"refused\":\"misfit\",\"makes\":null,\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,"
           "\"description\":null,\"checksums\":null}",
       1},
      {"UPS backwards, with --reverse", kUps, "ABBFEFGH",
       "{\"format\":\"UPS\",\"patchCrc\":\"" + ownUps + "\",\"source\":" + file8 +
           ",\"target\":{\"size\":8,\"crc\":\"" + Crc("ABBFEFGH") + "\"},\"file\":{\"size\":8,\"crc\":\"" +
           Crc("ABBFEFGH") +
           "\"},\"backwards\":true,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":null,\"makes\":null,\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,"
           "\"description\":null,\"checksums\":null}",
       0, true},
      {"BPS for another file", bps, "XXXXXXXX",
       "{\"format\":\"BPS\",\"patchCrc\":\"" + ownBps + "\",\"source\":" + file8 + ",\"target\":" + file8 +
           ",\"file\":{\"size\":8,\"crc\":\"" + Crc("XXXXXXXX") +
           "\"},\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":\"misfit\","
           "\"makes\":null,\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,\"description\":null,"
           "\"checksums\":null}",
       1},
      {"IPS", "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF", kFile,
       "{\"format\":\"IPS\",\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":" + file8 +
           ","
           "\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":"
           "null,\"makes\":null,"
           "\"unchecked\":true,\"names\":null,\"title\":null,\"author\":null,\"description\":null,\"checksums\":null}",
       0},
      {"a damaged BPS", bps.substr(0, bps.size() - 1) + "x", kFile,
       "{\"format\":\"BPS\",\"patchCrc\":\"" + StoredCrc(bps.substr(0, bps.size() - 1) + "x") +
           "\",\"source\":null,\"target\":null,\"file\":"
           "{\"size\":8,\"crc\":\"" +
           Crc(kFile) +
           "\"},\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,"
           "\"reversible\":false,"
           "\"refused\":\"damaged\",\"makes\":null,\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,"
           "\"description\":null,\"checksums\":null}",
       1},
      {"an IPS that makes the file longer", "PATCH" + Bytes({0, 0, 8, 0, 2}) + "xy" + "EOF", kFile,
       "{\"format\":\"IPS\",\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":" + file8 +
           ","
           "\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":"
           "\"resizes\","
           "\"makes\":10,\"unchecked\":true,\"names\":null,\"title\":null,\"author\":null,\"description\":null,"
           "\"checksums\":null}",
       1},
      {"a VCDIFF whose names need escaping", Bytes({0xD6, 0xC3, 0xC4, 0x00, 0x04, 0x06}) + "n\"\\\x01//", kFile,
       "{\"format\":\"VCDIFF\",\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":" + file8 +
           ","
           "\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,"
           "\"refused\":\"damaged\",\"makes\":null,\"unchecked\":false,\"names\":\"n\\\"\\\\\\u0001//"
           "\",\"title\":null,\"author\":null,\"description\":null,\"checksums\":null}",
       1},
      {"no patch", "hello, world", kFile,
       "{\"format\":null,\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":{\"size\":8,\"crc\":null},"
       "\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,\"reversible\":false,\"refused\":"
       "null,\"makes\":null,"
       "\"unchecked\":false,\"names\":null,\"title\":null,\"author\":null,\"description\":null,\"checksums\":null}",
       1, false, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("p.bin", c.patch);
    dir.write("game.bin", c.file);
    std::vector<std::string> args = {"-o", "OUT", "p.bin", "game.bin"};
    if (c.reverse) args.insert(args.begin(), "--reverse");
    // The same command without --facts comes first; its console is the measure for what may follow
    // the facts line.
    RunResult plain = Convert(dir, args);
    args.insert(args.begin(), "--facts");
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    // Read after the runs, which is sound only because the converter leaves both inputs as they
    // are. Where PATCH is no patch, the file was not read and its sums are null.
    std::string sums = ",\"patchSums\":" + SumsJson(dir, "p.bin") +
                       ",\"fileSums\":" + (c.fileRead ? SumsJson(dir, "game.bin") : std::string("null")) + "}";
    // The closing brace of `facts` is dropped and the sums, which end with a brace of their own,
    // are put in its place.
    std::string facts = c.facts.substr(0, c.facts.size() - 1) + sums;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "zembrix-convert: facts: " + facts) << c.what;
    // Everything after the first line must equal the plain run's console, so --facts changes
    // neither the messages nor their order.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), plain.err) << c.what << ": the facts line is the only one more";
  }
  // With --apply too the facts line comes first, and the file is made as without it.
  ScratchDir dir;
  dir.write("p.ups", kUps);
  dir.write("game.bin", kFile);
  RunResult plain = Convert(dir, {"--apply", "NEW", "p.ups", "game.bin"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  RunResult applied = Convert(dir, {"--facts", "--apply", "NEW", "p.ups", "game.bin"});
  EXPECT_EQ(applied.status, 0) << applied.err;
  std::string sums = ",\"patchSums\":" + SumsJson(dir, "p.ups") + ",\"fileSums\":" + SumsJson(dir, "game.bin") + "}";
  // Reuses the facts of cases[0], so the first case has to remain kUps applied forwards to kFile,
  // as it is here.
  EXPECT_EQ(applied.err,
            "zembrix-convert: facts: " + cases[0].facts.substr(0, cases[0].facts.size() - 1) + sums + "\n" + plain.err);
  EXPECT_EQ(dir.read("NEW"), "ABBFEFGH");
}

// Slow (a few seconds): the facts of a file of 1 GiB, mostly a hole, carry its CRC-32, MD5 and
// SHA-1 as zlib, md5sum and sha1sum give them.
TEST(Convert, TheFactsLineCarriesTheSumsOfAFileOf1GiB) {
  if (ToolWrapsEveryRun()) GTEST_SKIP() << "reads 1 GiB";
  ScratchDir dir;
  constexpr uint64_t kSize = uint64_t{1} << 30;
  // One page of bytes, written at four places; the rest of the file stays a hole.
  std::string bytes = PatternBytes(4096, 5);
  uint32_t crc = 0;
  {
    FILE* file = std::fopen(dir.at("big.bin").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string zeros(1 << 20, '\0');
    // A few pieces of bytes, the rest left a hole; the CRC-32 follows them.
    uint64_t at = 0;
    // The places must rise and not overlap, because the CRC-32 is carried along in file order. The
    // second and third lie off any round boundary, and the last ends exactly at the file's end,
    // which gives the file its full size.
    for (uint64_t piece : {uint64_t{0}, uint64_t{77777777}, kSize / 2 + 3, kSize - 4096}) {
      // Feeds the zeros of the hole into the CRC-32, at most 1 MiB at a time. The step is reckoned
      // from the same `at` as the length in the body, so the two agree, down to a shorter last
      // piece.
      for (; at < piece; at += std::min<uint64_t>(zeros.size(), piece - at))
        crc = Crc32(crc, zeros.data(), static_cast<size_t>(std::min<uint64_t>(zeros.size(), piece - at)));
      // Seeking past the end and writing there is what leaves the hole. The greatest offset is
      // below 1 GiB, so it fits a long of 32 bits too.
      ASSERT_EQ(std::fseek(file, static_cast<long>(piece), SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
      crc = Crc32(crc, bytes.data(), bytes.size());
      at += bytes.size();
    }
    // Closed before anything reads the file: bytes still in stdio's buffer would be missing from
    // the digests.
    std::fclose(file);
  }
  dir.write("p.ips", "PATCH" + Bytes({0, 0, 1, 0, 1}) + "x" + "EOF");
  // The tools read while the converter does.
  auto tools = StartTools(dir, {"md5sum big.bin", "sha1sum big.bin"});
  RunResult r = Convert(dir, {"--facts", "-o", "OUT", "p.ips", "big.bin"});
  // Asked for only after the converter is done; a tool's one line fits in its pipe, so it does not
  // have to wait for a reader.
  auto digests = ToolDigests(tools);
  EXPECT_EQ(r.status, 0) << r.err;
  char crcText[9];
  std::snprintf(crcText, sizeof crcText, "%08X", crc);
  // fileSums is the last member of the line, so the text ends with its own brace and that of the
  // whole.
  std::string sums = std::string("\"fileSums\":{\"crc\":\"") + crcText + "\",\"md5\":\"" + digests[0] +
                     "\",\"sha1\":\"" + digests[1] + "\"}}";
  std::string line = r.err.substr(0, r.err.find('\n'));
  // An unsigned difference would wrap if the line were shorter than the sums, and substr would
  // throw; this stops with a clear failure first.
  ASSERT_GE(line.size(), sums.size());
  // Only the end of the line is compared; the members before it are covered by the test of small
  // files.
  EXPECT_EQ(line.substr(line.size() - sums.size()), sums);
}
