// End-to-end: FILENAME, FILESIZE and PATCHBYTE on real target files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/demo.h"
#include "support/zembrix_run.h"

namespace {

// A 32-byte target with known bytes at the offsets the PATCHBYTE cases use.
std::string SmallTarget() {
  // The four fixed bytes are the old values that the argument table names: 4D at 0, 00 at 10, 41
  // at 11 and 7E at 1F. Offset 1F is 31, the last of the 32 bytes, so that row patches right at
  // the end of the file. A change here must be matched by the CHANGE values in the table.
  std::string bytes = PatternBytes(32, 3);
  bytes[0x00] = '\x4D';
  bytes[0x10] = '\x00';
  bytes[0x11] = '\x41';
  bytes[0x1F] = '\x7E';
  return bytes;
}

// Takes the string by value, so the caller keeps its "before" bytes and gets the expected "after"
// bytes back. The index is not checked: at must be below the size.
std::string WithByte(std::string bytes, size_t at, unsigned char value) {
  bytes[at] = static_cast<char>(value);
  return bytes;
}

// Paths are stored relative to the scratch directory and in a set, so neither its location nor the
// order of the walk matters. Directories are listed too, and a file that a run created by mistake
// shows up as an extra name.
std::set<std::string> Entries(const ScratchDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    names.insert(e.path().lexically_relative(dir.path()).string());
  }
  return names;
}

}  // namespace

TEST(Commands, TheDemoGivesItsConsoleLinesAndChangesOneByte) {
  ScratchDir dir;
  std::string before = DemoTarget();
  dir.write("demo.exe", before);
  RunResult r = RunScript(dir, kDemoScript);
  EXPECT_EQ(r.err,
            "Patching DEMO.EXE\n"
            "Filesize check OK!\n"
            "Error in PATCHBYTE, Old byte does not MATCH in line 5\n"
            "Illegal command line 6! Ignored.\n"
            "2 Error(s) occurred!\n"
            "Patching may be incorrect!\n");
  EXPECT_EQ(r.out, "");
  // Counted errors do not reach the exit status: two are reported here and it is still 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("demo.exe"), WithByte(before, 0x1A2, 0xEB));

  // The second run finds EB where 75 was expected.
  r = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(r.err,
            "Patching DEMO.EXE\n"
            "Filesize check OK!\n"
            "Error in PATCHBYTE, Old byte does not MATCH in line 4\n"
            "Error in PATCHBYTE, Old byte does not MATCH in line 5\n"
            "Illegal command line 6! Ignored.\n" +
                Verdict(3));
  // A mismatch leaves the byte as it is, so running the same script twice gives the same file as
  // running it once.
  EXPECT_EQ(dir.read("demo.exe"), WithByte(before, 0x1A2, 0xEB));
}

TEST(Commands, PatchbyteArgumentsGiveTheirMessageOrTheirByte) {
  struct Case {
    std::string argument;
    std::string message;  // reported for line 2; empty when the patch succeeds
    int offset;           // the byte changed, or -1
    // Read only when offset is not negative; the failing rows just fill it with 0.
    unsigned char value;
  };
  const std::string command = "Error in PATCHBYTE Command in line 2\n";
  const std::string offset = "Error in PATCHBYTE Offset in line 2\n";
  const std::string source = "Error in PATCHBYTE Source value in line 2\n";
  const std::string fresh = "Error in PATCHBYTE New value in line 2\n";
  const std::string mismatch = "Error in PATCHBYTE, Old byte does not MATCH in line 2\n";
  // Some rows worked out: 10041 keeps 0041 and matches the 41 at offset 11, while 100 stays above
  // FF and matches nothing. 100000000 has nine digits, so the last eight, all zero, match the 00
  // at offset 10. TOFF loses its first F and leaves 0F. The rows with several faults fix the order
  // of the checks: offset, old value, new value, then the comparison with the file.
  const Case cases[] = {
      {"10 CHANGE 00 TO FF", "", 0x10, 0xFF},
      {"10 change 00 to ab", "", 0x10, 0xAB},
      {"1f CHANGE 7e TO 00", "", 0x1F, 0x00},
      {" CHANGE 4D TO 5A", "", 0x00, 0x5A},  // an empty offset is 0
      {"11 CHANGE 41 TO", "", 0x11, 0x00},   // an empty new value is 0
      {"11 CHANGE 41 TO ", "", 0x11, 0x00},
      {"10 CHANGE00 TO FF", "", 0x10, 0xFF},  // the character after CHANGE is dropped
      {"10 CHANGE 00 TOFF", "", 0x10, 0x0F},  // the character after TO is dropped
      {"10 CHANGEX0 TO FF", "", 0x10, 0xFF},
      {"10 CHANGE  0 TO FF", source, -1, 0},      // only one character is dropped
      {"11 CHANGE 10041 TO 01", "", 0x11, 0x01},  // old values compare on their low 16 bits
      {"11 CHANGE 100 TO 01", mismatch, -1, 0},   // 100 never matches a byte
      {"10 CHANGE 100 TO 01", mismatch, -1, 0},
      {"10 CHANGE 00 TO 1FF", "", 0x10, 0xFF},  // the low 8 bits of the new value
      {"10 CHANGE 00 TO 7FFFFF12", "", 0x10, 0x12},
      {"000000010 CHANGE 00 TO 01", "", 0x10, 0x01},  // more than eight digits: the last eight
      {"10 CHANGE 100000000 TO 01", "", 0x10, 0x01},
      {"10 CHANGE 00 TO 1000000AB", "", 0x10, 0xAB},
      {"FFFFFFFF CHANGE 00 TO 01", offset, -1, 0},  // eight F digits read as -1
      {"10 CHANGE FFFFFFFF TO 01", source, -1, 0},
      {"10 CHANGE 00 TO FFFFFFFF", fresh, -1, 0},
      {"10 CHANGE 01 TO FF", mismatch, -1, 0},
      {"10 TO FF", command, -1, 0},
      {"10 CHANGE 00", command, -1, 0},
      {"10 CHANGE 00 T0 FF", command, -1, 0},
      {"", command, -1, 0},
      {"10  CHANGE 00 TO FF", offset, -1, 0},  // two blanks: the offset ends in a blank
      {"$10 CHANGE 00 TO FF", offset, -1, 0},
      {"-1 CHANGE 00 TO FF", offset, -1, 0},
      {"G CHANGE 0G TO ZZ", offset, -1, 0},  // several faults: the first one counts
      {"10 CHANGE 0G TO ZZ", source, -1, 0},
      {"10 CHANGE 00 TO ZZ", fresh, -1, 0},
      {"10 CHANGE 00 TO FF ", fresh, -1, 0},
      {"10 CHANGE 00 TO FF ;comment", fresh, -1, 0},
      {"10 CHANGE 00 TO FF=1", fresh, -1, 0},
      {"10 CHANGE 00 TO -1", fresh, -1, 0},
      {"10 CHANGE 01 TO ZZ", fresh, -1, 0},  // the new value is checked before the byte
  };
  // A fresh directory for each row keeps one row's patched byte from becoming the next row's old
  // byte.
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string before = SmallTarget();
    dir.write("T.BIN", before);
    RunResult r = RunScript(dir, Lines({"FILENAME=T.BIN", "PATCHBYTE=" + c.argument}));
    // The empty message doubles as the mark of success: it adds nothing to the expected console
    // text and asks for a verdict of 0 errors instead of 1.
    int errors = c.message.empty() ? 0 : 1;
    EXPECT_EQ(r.err, "Patching T.BIN\n" + c.message + Verdict(errors)) << c.argument;
    EXPECT_EQ(r.status, 0) << c.argument;
    EXPECT_EQ(r.out, "") << c.argument;
    // The sign is tested before the cast, since -1 as a size_t would be a huge index.
    std::string after = c.offset < 0 ? before : WithByte(before, static_cast<size_t>(c.offset), c.value);
    EXPECT_EQ(dir.read("T.BIN"), after) << c.argument;
  }
}

TEST(Commands, FilesizeComparesTheDecimalValue) {
  // The script: FILENAME=T.BIN, FILESIZE=argument, PATCHBYTE=0 CHANGE 4D TO 00, junk. After a
  // mismatch no later line has any effect, not even an illegal one; on an empty target that
  // passes, the patch has no byte to read and the failure stop ends the run.
  struct Case {
    std::string argument;
    size_t size;
    std::string console;  // after "Patching T.BIN"
    std::string out;
    int status;
    bool patched;
  };
  const std::string ok = "Filesize check OK!\nIllegal command line 4! Ignored.\n" + Verdict(1);
  const std::string incorrect = "Filesize is incorrect in line 2\n" + Verdict(1);
  const std::string emptyOk = "Filesize check OK!\n";
  const std::string readStop = "Runtime error 100 at 0003:0020.\n";
  // Text that is no number compares as 0: an empty argument and 12K fail on 1024 bytes and pass on
  // an empty file. A leading blank, a plus sign, leading zeros and $ for hexadecimal are accepted
  // ($400 is 4 * 256 = 1024), but a trailing blank makes the check fail.
  const Case cases[] = {
      {"1024", 1024, ok, "", 0, true},           {" 1024", 1024, ok, "", 0, true},
      {"$400", 1024, ok, "", 0, true},           {"+01024", 1024, ok, "", 0, true},
      {"1024 ", 1024, incorrect, "", 0, false},  {"1023", 1024, incorrect, "", 0, false},
      {"", 1024, incorrect, "", 0, false},       {"12K", 1024, incorrect, "", 0, false},
      {"-1024", 1024, incorrect, "", 0, false},  {"", 0, emptyOk, readStop, 100, false},
      {"12K", 0, emptyOk, readStop, 100, false}, {"0", 0, emptyOk, readStop, 100, false},
      {"1", 0, incorrect, "", 0, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string before(c.size, 'z');
    // An empty string has no first byte to set; writing there would overwrite its terminator.
    if (c.size > 0) before[0] = '\x4D';
    dir.write("T.BIN", before);
    RunResult r =
        RunScript(dir, Lines({"FILENAME=T.BIN", "FILESIZE=" + c.argument, "PATCHBYTE=0 CHANGE 4D TO 00", "junk"}));
    std::string what = '"' + c.argument + "\" on " + std::to_string(c.size) + " bytes";
    EXPECT_EQ(r.err, "Patching T.BIN\n" + c.console) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(dir.read("T.BIN"), c.patched ? WithByte(before, 0, 0) : before) << what;
  }
}

TEST(Commands, FilesizeChecksTheCurrentTargetEachTime) {
  ScratchDir dir;
  dir.write("A.BIN", std::string(10, 'a'));
  dir.write("B.BIN", std::string(20, 'b'));
  RunResult r = RunScript(dir, Lines({"FILENAME=A.BIN", "FILESIZE=10", "FILESIZE=10", "FILENAME=B.BIN", "FILESIZE=20",
                                      "FILESIZE=10", "FILESIZE=20"}));
  EXPECT_EQ(r.err,
            "Patching A.BIN\nFilesize check OK!\nFilesize check OK!\nPatching B.BIN\nFilesize check OK!\n"
            "Filesize is incorrect in line 6\n" +
                Verdict(1));
}

TEST(Commands, ASecondFilenameClosesTheFirstAndKeepsItsBytes) {
  ScratchDir dir;
  dir.write("A.BIN", "aaaa");
  dir.write("B.BIN", "bbbb");
  RunResult r = RunScript(dir, Lines({"FILENAME=A.BIN", "PATCHBYTE=1 CHANGE 61 TO 41", "FILENAME=B.BIN",
                                      "PATCHBYTE=2 CHANGE 62 TO 42", "PATCHBYTE=1 CHANGE 41 TO 00"}));
  EXPECT_EQ(r.err,
            "Patching A.BIN\nPatching B.BIN\nError in PATCHBYTE, Old byte does not MATCH in line 5\n" + Verdict(1));
  EXPECT_EQ(dir.read("A.BIN"), "aAaa");
  EXPECT_EQ(dir.read("B.BIN"), "bbBb");
}

TEST(Commands, NoTargetOpenIsReportedForEachLine) {
  ScratchDir dir;
  dir.write("A.BIN", "aaaa");
  RunResult r =
      RunScript(dir, Lines({"PATCHBYTE=0 CHANGE 61 TO 41", "FILESIZE=4", "FILENAME=A.BIN",
                            "PATCHBYTE=0 CHANGE 61 TO 41", "FILENAME=MISSING.BIN", "PATCHBYTE=1 CHANGE 61 TO 41",
                            "FILESIZE=4", "FILENAME=A.BIN", "PATCHBYTE=2 CHANGE 61 TO 41"}));
  EXPECT_EQ(r.err,
            "No file open, can't process line 1\n"
            "No file open, can't process line 2\n"
            "Patching A.BIN\n"
            "MISSING.BIN not found or is write protected in line 5\n"
            "No file open, can't process line 6\n"
            "No file open, can't process line 7\n"
            "Patching A.BIN\n" +
                Verdict(5));
  EXPECT_EQ(dir.read("A.BIN"), "AaAa");
  EXPECT_EQ(r.status, 0);
}

TEST(Commands, TargetsThatCannotBeOpenedForWritingAreNotFound) {
  ScratchDir dir;
  dir.write("RO.BIN", "ro", 0444);
  dir.makeDir("SUBDIR");
  dir.write("OK.BIN", "ok");
  // The run asks to be unprivileged because root may write a file of mode 0444, and RO.BIN would
  // then open.
  RunResult r =
      RunScript(dir,
                Lines({"FILENAME=RO.BIN", "PATCHBYTE=0 CHANGE 72 TO 00", "FILENAME=SUBDIR", "FILENAME=NODIR\\X.BIN",
                       "FILENAME=OK.BIN\\", "FILENAME=C:OK.BIN", "FILENAME=SUBDIR\\"}),
                {.unprivileged = true});
  EXPECT_EQ(r.err,
            "RO.BIN not found or is write protected in line 1\n"
            "No file open, can't process line 2\n"
            "SUBDIR not found or is write protected in line 3\n"
            "NODIR\\X.BIN not found or is write protected in line 4\n"
            "OK.BIN\\ not found or is write protected in line 5\n"
            "C:OK.BIN not found or is write protected in line 6\n"
            "SUBDIR\\ not found or is write protected in line 7\n" +
                Verdict(7));
  EXPECT_EQ(dir.read("RO.BIN"), "ro");
  // A name that fails must create nothing: no NODIR, no C:OK.BIN. ZEMBRIX.PAT is the script
  // itself.
  EXPECT_EQ(Entries(dir), (std::set<std::string>{"RO.BIN", "SUBDIR", "OK.BIN", "ZEMBRIX.PAT"}));
}

TEST(Commands, NamesAreFoundWhateverTheirCaseButNeverGuessed) {
  ScratchDir dir;
  dir.makeDir("Sub/Dir");
  dir.write("Sub/Dir/game.exe", "gg");
  dir.write("data.bin", "dd");
  dir.write("DATA.bin", "DD");
  dir.write("EXACT.BIN", "ee");
  dir.write("exact.bin", "EE");
  // The name is turned to upper case before the search. DATA.BIN then differs in case from both
  // data.bin and DATA.bin, so neither is chosen, even though the script spells one of them
  // exactly. EXACT.BIN exists in that very form and wins over exact.bin. The two patches of
  // game.exe, one with backslashes and one with slashes, land in the same file and turn gg into
  // GG.
  RunResult r = RunScript(dir, Lines({"FILENAME=sub\\dir\\Game.Exe", "PATCHBYTE=0 CHANGE 67 TO 47",
                                      "FILENAME=SUB/DIR/GAME.EXE", "PATCHBYTE=1 CHANGE 67 TO 47", "FILENAME=data.bin",
                                      "FILENAME=exact.bin", "PATCHBYTE=0 CHANGE 65 TO 45"}));
  EXPECT_EQ(r.err,
            "Patching SUB\\DIR\\GAME.EXE\n"
            "Patching SUB/DIR/GAME.EXE\n"
            "DATA.BIN not found or is write protected in line 5\n"
            "Patching EXACT.BIN\n" +
                Verdict(1));
  EXPECT_EQ(dir.read("Sub/Dir/game.exe"), "GG");
  EXPECT_EQ(dir.read("data.bin"), "dd");
  EXPECT_EQ(dir.read("DATA.bin"), "DD");
  EXPECT_EQ(dir.read("EXACT.BIN"), "Ee");
  EXPECT_EQ(dir.read("exact.bin"), "EE");
}

TEST(Commands, LongNamesAreCutAt79BytesAndMessagesAt255) {
  ScratchDir dir;
  std::string name79(79, 'N');
  dir.write(name79, "n");
  std::string longName = name79 + std::string(171, 'Z');  // the file is found by its first 79 bytes
  std::string missing214(214, 'M');
  std::string missing213(213, 'M');
  std::string script = Lines({"FILENAME=" + longName, "PATCHBYTE=0 CHANGE 6E TO 4E", "FILENAME=" + missing214});
  for (int i = 4; i <= 11; ++i) script += ";\r\n";
  script += "FILENAME=" + missing213 + "\r\n";
  RunResult r = RunScript(dir, script);
  // "Patching " takes 9 bytes and leaves 246 of the 250-byte name. The text between a missing name
  // and its line number takes 41 bytes: 214 + 41 is exactly 255, while 213 + 41 leaves room for
  // one digit.
  EXPECT_EQ(r.err, "Patching " + longName.substr(0, 246) + "\n" +                     // 255 bytes, cut
                       missing214 + " not found or is write protected in line \n" +   // no digit left
                       missing213 + " not found or is write protected in line 1\n" +  // one digit of 12
                       Verdict(2));
  EXPECT_EQ(dir.read(name79), "N");
}

TEST(Commands, ControlBytesInNamesShowAsGlyphs) {
  ScratchDir dir;
  RunResult r = RunScript(dir, "FILENAME=\x1b[31mred\x84\x01\x7f\xff\t\r\n");
  EXPECT_EQ(r.err,
            "\u2190[31MRED\u00E4\u263A\u2302\u00A0\u25CB not found or is write protected in line 1\n" + Verdict(1));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

TEST(Commands, OffsetAtTheEndStopsTheRunAndKeepsEarlierBytes) {
  // The file has offsets 0 to 3, so 4 is the first past its end. 80000000 and FFFFFFF0 have the
  // top bit set and would be negative as signed 32-bit numbers; they stop the run in the same way,
  // unlike FFFFFFFF, which is reported as a bad offset.
  const std::string offsets[] = {"4", "5", "80000000", "FFFFFFF0"};
  for (const auto& offset : offsets) {
    ScratchDir dir;
    dir.write("T.BIN", "abcd");
    RunResult r = RunScript(dir, Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41",
                                        "PATCHBYTE=" + offset + " CHANGE 00 TO 01", "PATCHBYTE=1 CHANGE 62 TO 42"}));
    EXPECT_EQ(r.err, "Patching T.BIN\n") << offset;
    EXPECT_EQ(r.out, "Runtime error 100 at 0003:0020.\n") << offset;
    EXPECT_EQ(r.status, 100) << offset;
    EXPECT_EQ(dir.read("T.BIN"), "Abcd") << offset << ": the file keeps its size and the earlier patch";
  }
}

TEST(Commands, AnEmptyNameSelectsStandardInput) {
  ScratchDir dir;
  // Standard input as a pipe: its size is 0 and reading it delivers its bytes.
  RunResult r = RunScript(dir, Lines({"FILENAME=", "FILESIZE=0", "FILENAME=", "FILESIZE=1"}), {.input = "x"});
  // The pipe delivers one byte, yet FILESIZE=1 fails, because the size compared is the pipe's 0.
  EXPECT_EQ(r.err, "Patching \nFilesize check OK!\nPatching \nFilesize is incorrect in line 4\n" + Verdict(1));
  EXPECT_EQ(r.status, 0);
}

TEST(Commands, LargeSparseTargetsArePatchedPast2GiBButNeverPassFilesize) {
  ScratchDir dir;
  const uint64_t size = 3ull << 30;
  dir.write("BIG.IMG", "");
  ASSERT_EQ(truncate(dir.at("BIG.IMG").c_str(), static_cast<off_t>(size)), 0);
  // BFFFFFFF is the last byte of the 3 GiB. The size line has to follow these two patches, since
  // its mismatch switches off whatever comes after it. 2147483647 is the largest signed 32-bit
  // number and still too small for this file.
  RunResult r = RunScript(
      dir, Lines({"FILENAME=BIG.IMG", "PATCHBYTE=80000010 CHANGE 00 TO 5A", "PATCHBYTE=BFFFFFFF CHANGE 00 TO A5",
                  "FILESIZE=2147483647", "PATCHBYTE=0 CHANGE 00 TO 01"}));
  EXPECT_EQ(r.err, "Patching BIG.IMG\nFilesize is incorrect in line 4\n" + Verdict(1));
  EXPECT_EQ(r.status, 0);
  // Three single bytes are read in place, which avoids loading 3 GiB to look at them.
  int fd = open(dir.at("BIG.IMG").c_str(), O_RDONLY);
  unsigned char bytes[3] = {};
  EXPECT_EQ(pread(fd, &bytes[0], 1, 0x80000010), 1);
  EXPECT_EQ(pread(fd, &bytes[1], 1, 0xBFFFFFFF), 1);
  EXPECT_EQ(pread(fd, &bytes[2], 1, 0), 1);
  close(fd);
  EXPECT_EQ(bytes[0], 0x5A);
  EXPECT_EQ(bytes[1], 0xA5);
  EXPECT_EQ(bytes[2], 0x00) << "nothing after the size mismatch applies";

  // Exactly 2 GiB: 2147483648 is no number of the script, so no size check can pass.
  ASSERT_EQ(truncate(dir.at("BIG.IMG").c_str(), static_cast<off_t>(2ull << 30)), 0);
  r = RunScript(dir, Lines({"FILENAME=BIG.IMG", "FILESIZE=2147483648", "FILENAME=BIG.IMG", "FILESIZE=0"}));
  EXPECT_EQ(r.err, "Patching BIG.IMG\nFilesize is incorrect in line 2\n" + Verdict(1));
}

TEST(Commands, StandardInputAsAFileCanBePatched) {
  ScratchDir dir;
  dir.write("IN.BIN", "wxyz");
  // Unlike a pipe, a file on standard input has a real size, so FILESIZE=4 passes here, and it can
  // be patched at an offset.
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=", "FILESIZE=4", "PATCHBYTE=2 CHANGE 79 TO 59"}));
  // Standard input is the file itself, opened for reading and writing by the shell.
  RunResult r = RunProgram(kZembrix, dir.path(), {.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" 0<>IN.BIN"}});
  EXPECT_EQ(r.err, "Patching \nFilesize check OK!\n" + Verdict(0));
  EXPECT_EQ(dir.read("IN.BIN"), "wxYz");
}
