// End-to-end: zembrix-check shows exactly what zembrix shows on the same files, and changes
// nothing, not even a modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/demo.h"
#include "support/zembrix_run.h"

namespace {

// One set of files with the script to run on them. The map hands the names out in sorted order, so
// "SUB/" comes before "SUB/b.bin" and a directory exists by the time a file is written into it.
struct Scenario {
  const char* what;
  std::map<std::string, std::string> files;  // name -> bytes; a name ending in / is a directory
  std::string script;
};

// Builds a scenario inside a scratch directory. Names must not be empty, because the last
// character decides between directory and file. An empty script writes no ZEMBRIX.PAT at all; a
// caller that wants an empty script file has to write it itself.
void Lay(const ScratchDir& dir, const Scenario& s) {
  for (const auto& [name, bytes] : s.files) {
    if (name.back() == '/') {
      dir.makeDir(name);
    } else {
      dir.write(name, bytes);
    }
  }
  if (!s.script.empty()) dir.write("ZEMBRIX.PAT", s.script);
  // An old modification time, so that any change to a file shows.
  for (const auto& [name, bytes] : s.files) {
    // The times are set in a second pass, after all writing is done, since a later write into a
    // file or directory would renew its time. ZEMBRIX.PAT is not in the map and keeps its fresh
    // time.
    utimbuf old{1000000000, 1000000000};
    utime(dir.at(name).c_str(), &old);
  }
}

// Gives the time in whole seconds, the unit Lay sets it in. A file that cannot be examined gives
// -1, which can never equal the time set by Lay, so a vanished file fails the comparison.
long MtimeOf(const ScratchDir& dir, const std::string& name) {
  struct stat status;
  return stat(dir.at(name).c_str(), &status) == 0 ? static_cast<long>(status.st_mtime) : -1;
}

std::string Hex2(char byte) {
  char text[3];
  // Without the cast, a byte from 80 up could be sign-extended where char is signed: 0x80 would
  // print as FFFFFF80 and be cut to "FF". With it, a carriage return gives "0D", two digits and
  // the terminating null filling the buffer.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
  return text;
}

}  // namespace

// Each scenario is laid out twice, in separate directories, because the real run rewrites its
// files and a dry run after it in the same place would meet bytes that are already patched.
TEST(CheckDifferential, SameConsoleOutputAndStatusAndNoChange) {
  const Scenario scenarios[] = {
      {"the demo", {{"demo.exe", DemoTarget()}}, kDemoScript},
      {"every kind of line error",
       {{"T.BIN", "abcdefgh"}, {"DIR/", ""}},
       Lines({"PATCHBYTE=0 CHANGE 61 TO 41", "FILESIZE=8", "FILENAME=MISSING", "FILENAME=DIR", "FILENAME=T.BIN",
              "PATCHBYTE=0 TO 41", "PATCHBYTE=G CHANGE 61 TO 41", "PATCHBYTE=0 CHANGE 61", "PATCHBYTE=0 CHANGE G TO 41",
              "PATCHBYTE=0 CHANGE 61 TO G", "PATCHBYTE=0 CHANGE 62 TO 41", "illegal", "",
              "PATCHBYTE=1 CHANGE 62 TO 42"})},
      {"size mismatch",
       {{"T.BIN", "abcd"}},
       Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "FILESIZE=5", "x"})},
      {"failure stop at the end of the file",
       {{"T.BIN", "abcd"}},
       Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "PATCHBYTE=4 CHANGE 00 TO 01", "x"})},
      {"the same byte patched twice",
       {{"T.BIN", "abcd"}},
       Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "PATCHBYTE=0 CHANGE 61 TO 42",
              "PATCHBYTE=0 CHANGE 41 TO 43", "PATCHBYTE=0 CHANGE 43 TO 44", "PATCHBYTE=0 CHANGE 43 TO 45"})},
      {"several targets, one of them named twice and by another name",
       {{"a.bin", "aaaa"}, {"SUB/", ""}, {"SUB/b.bin", "bbbb"}},
       Lines({"FILENAME=A.BIN", "PATCHBYTE=1 CHANGE 61 TO 31", "FILENAME=sub\\b.bin", "FILESIZE=4",
              "PATCHBYTE=1 CHANGE 62 TO 32", "FILENAME=SUB/../a.bin", "PATCHBYTE=1 CHANGE 61 TO 00",
              "PATCHBYTE=1 CHANGE 31 TO 41", "FILENAME=SUB\\B.BIN", "PATCHBYTE=1 CHANGE 32 TO 42"})},
      {"standard input with nothing to read", {}, Lines({"FILENAME=", "FILESIZE=0", "PATCHBYTE=0 CHANGE 00 TO 01"})},
      {"empty script", {{"T.BIN", "t"}}, ""},
  };
  for (const auto& s : scenarios) {
    ScratchDir real;
    ScratchDir dry;
    Lay(real, s);
    Lay(dry, s);
    // Lay leaves an empty script out, so the file is created here. Otherwise this scenario would
    // test a missing script, which has a test of its own below.
    if (s.script.empty()) {
      real.write("ZEMBRIX.PAT", "");
      dry.write("ZEMBRIX.PAT", "");
    }
    RunResult patched = RunProgram(kZembrix, real.path());
    RunResult checked = RunProgram(kCheck, dry.path());
    EXPECT_EQ(checked.err, patched.err) << s.what;
    EXPECT_EQ(checked.out, patched.out) << s.what;
    EXPECT_EQ(checked.status, patched.status) << s.what;
    for (const auto& [name, bytes] : s.files) {
      if (name.back() == '/') continue;
      EXPECT_EQ(dry.read(name), bytes) << s.what << ": " << name;
      // Comparing the bytes alone would miss a write that puts the same value back; the
      // modification time reveals that too.
      EXPECT_EQ(MtimeOf(dry, name), 1000000000) << s.what << ": " << name;
    }
  }
}

// The text and the status are pinned here instead of being compared with a real run. Without
// options a missing script still ends with status 0; only --strict turns it into 1, as the strict
// test below checks.
TEST(CheckDifferential, MissingScript) {
  ScratchDir dir;
  RunResult checked = RunProgram(kCheck, dir.path());
  EXPECT_EQ(checked.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(checked.status, 0);
}

TEST(CheckDifferential, AScriptThatPatchesItselfSeesWhatTheRealRunSees) {
  if (ToolWrapsEveryRun()) {
    GTEST_SKIP() << "822 layouts, each run by both programs, take over ten minutes under the tool that runs them; "
                    "the other cases of the dry run run under it";
  }
  // The script names itself and patches a byte of a later line: the real run sees the change
  // only where that byte was not yet in the reader's 128-byte buffer, so the layouts move the
  // patched byte across every buffer border, the line ends included.
  struct Victim {
    const char* what;
    char before;
    char after;
    bool lineEnd;  // the victim's carriage return, else its first byte
  };
  const Victim victims[] = {{"an illegal line made a comment", 'X', ';', false},
                            {"a line end removed", '\r', 'A', true}};
  int seen = 0;
  int unseen = 0;
  for (const Victim& v : victims) {
    for (int pad = 0; pad <= 136; ++pad) {
      for (int fillers = 0; fillers <= 2; ++fillers) {
        std::string head = "FILENAME=ZEMBRIX.PAT\r\n;" + std::string(static_cast<size_t>(pad), 'P') + "\r\n";
        std::string patchLine = "PATCHBYTE=00000000 CHANGE " + Hex2(v.before) + " TO " + Hex2(v.after) + "\r\n";
        std::string middle;
        for (int i = 0; i < fillers; ++i) middle += ";" + std::string(40, 'f') + "\r\n";
        size_t victimAt = head.size() + patchLine.size() + middle.size() + (v.lineEnd ? 1 : 0);
        char offset[9];
        std::snprintf(offset, sizeof offset, "%08X", static_cast<unsigned>(victimAt));
        patchLine.replace(10, 8, offset);
        std::string script = head + patchLine + middle + "X\r\nNEXT LINE\r\n";
        ASSERT_EQ(script[victimAt], v.before);
        ScratchDir real;
        ScratchDir dry;
        real.write("ZEMBRIX.PAT", script);
        dry.write("ZEMBRIX.PAT", script);
        RunResult patched = RunProgram(kZembrix, real.path());
        RunResult checked = RunProgram(kCheck, dry.path());
        std::string what = std::string(v.what) + ", pad " + std::to_string(pad) + ", " + std::to_string(fillers);
        EXPECT_EQ(checked.err, patched.err) << what;
        EXPECT_EQ(checked.out, patched.out) << what;
        EXPECT_EQ(checked.status, patched.status) << what;
        EXPECT_EQ(dry.read("ZEMBRIX.PAT"), script) << what;
        bool illegalShown = patched.err.find("Illegal command line") != std::string::npos;
        ++(illegalShown == v.lineEnd ? seen : unseen);
      }
    }
  }
  EXPECT_GT(seen, 0) << "no layout in which the run sees its own write";
  EXPECT_GT(unseen, 0) << "no layout in which the write comes too late";
}

TEST(CheckDifferential, AWriteToACharacterDeviceIsNotAssumedToStick) {
  // A write to /dev/zero is accepted and lost; the second line reads 00 again.
  ScratchDir real;
  ScratchDir dry;
  std::string script = Lines({"FILENAME=/DEV/ZERO", "PATCHBYTE=0 CHANGE 00 TO 01", "PATCHBYTE=0 CHANGE 00 TO 02"});
  real.write("ZEMBRIX.PAT", script);
  dry.write("ZEMBRIX.PAT", script);
  RunResult patched = RunProgram(kZembrix, real.path());
  RunResult checked = RunProgram(kCheck, dry.path());
  // A verdict of no errors shows that both lines found 00. A dry run that remembered the 01 of the
  // first line would fail the second, so matching this text proves that it does not.
  EXPECT_EQ(patched.err, "Patching /DEV/ZERO\n" + Verdict(0));
  EXPECT_EQ(checked.err, patched.err);
  EXPECT_EQ(checked.status, patched.status);
}

namespace {

// A loop device on an image file of the test's own, detached at the end whatever happens.
struct LoopDevice {
  // Stays empty unless a device was attached. The test uses that to decide whether to skip, and
  // the destructor to decide whether there is anything to detach; why then holds the reason to
  // print.
  std::string path;
  std::string why;

  explicit LoopDevice(const std::string& image) {
    if (!RunningAsRoot()) {
      why = "attaching a loop device needs root";
      return;
    }
    FILE* pipe = popen(("losetup --find --show " + image + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
      why = "losetup could not be started";
      return;
    }
    char line[256] = {};
    std::string out = std::fgets(line, sizeof line, pipe) != nullptr ? line : "";
    int status = pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (status != 0 || out.rfind("/dev/", 0) != 0) {
      why = "no loop device: " + out;
      return;
    }
    path = out;
  }
  ~LoopDevice() {
    // A device that stays attached is the machine's to detach: say so beside the test's result.
    if (!path.empty() && std::system(("losetup -d " + path).c_str()) != 0) {
      std::fprintf(stderr, "%s is still attached: losetup -d %s\n", path.c_str(), path.c_str());
    }
  }
};

}  // namespace

// A block device keeps what is written to it, as a file does: the dry run must keep its
// would-be writes to a disk image attached as a loop device, so that a byte patched twice
// reads back its first new value, exactly as in the real run.
TEST(CheckDifferential, ABlockDeviceKeepsTheDryRunsWrites) {
  ScratchDir dir;
  std::string image = PatternBytes(65536, 9);
  // The pattern need not hold 41 at this offset, so the byte is set explicitly; the first patch
  // line expects it.
  image[0x10] = '\x41';
  dir.write("DISK.IMG", image);
  LoopDevice loop(dir.at("DISK.IMG"));
  if (loop.path.empty()) GTEST_SKIP() << loop.why;
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=" + loop.path, "FILESIZE=65536", "PATCHBYTE=10 CHANGE 41 TO 42",
                                  "PATCHBYTE=10 CHANGE 42 TO 43", "PATCHBYTE=10 CHANGE 41 TO 44"}));
  const std::string upper = UpperOf(loop.path);
  const std::string console = "Patching " + upper +
                              "\nFilesize check OK!\nError in PATCHBYTE, Old byte does not MATCH in line 5\n" +
                              Verdict(1);
  RunOptions changes;
  changes.args = {"--changes"};
  // There is only one device here, so the dry run has to go first. The real run then gives the
  // same console only if the byte still holds 41 when it starts.
  RunResult checked = RunProgram(kCheck, dir.path(), changes);
  EXPECT_EQ(checked.err, console);
  // One row for two writes: the value before the run and the last one written. The 42 in between
  // does not appear.
  EXPECT_EQ(checked.out, upper + "\t00000010\t41\t43\n");
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(dir.read("DISK.IMG"), image) << "the dry run wrote to the device";
  RunResult patched = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(patched.err, console);
  EXPECT_EQ(patched.status, 0);
  // The byte is read back through the device and not from DISK.IMG, as the device is what the
  // script named.
  std::FILE* device = std::fopen(loop.path.c_str(), "rb");
  ASSERT_NE(device, nullptr);
  std::fseek(device, 0x10, SEEK_SET);
  EXPECT_EQ(std::fgetc(device), 0x43) << "the real run wrote through the device";
  std::fclose(device);
}

namespace {

// A script with every kind of note, its files, and the console of zembrix-check --explain.
struct Explained {
  std::string script;
  std::string console;
};

Explained EveryKindOfNote() {
  // 300 bytes exceed the 255 that are read of a line, and the text has no command in it, so this
  // one line brings both the error and the note about its length.
  std::string longLine(300, 'X');
  std::string script =
      Lines({"; every kind of note", "FILENAME=EMPTY.BIN", "FILESIZE=0 ", "FILESIZE=12K", "FILENAME=GAME.EXE",
             "FILESIZE=64", "PACTHBYTE=0 CHANGE 00 TO 01", "PATCHBYTE = 0 CHANGE 00 TO 01", "FOO=1",
             "PATCHBYTE=1 CHANGE 00 TO 1FF", "PATCHBYTE=2 CHANGE 10000 TO 05", "PATCHBYTE=3 CHANGE 00 TO 01",
             "PATCHBYTE=3 CHANGE 01 TO 02", longLine, "FILENAME=DIR", "FILENAME=TWIN.BIN", "FILENAME=ZEMBRIX.PAT",
             "PATCHBYTE=0 CHANGE 3B TO 3B"}) +
      "\x1a" + "TRAILING BYTES";
  const std::string note = "zembrix-check: note: ";
  std::string console =
      "Patching EMPTY.BIN\nFilesize check OK!\n" + note +
      "line 3: the FILESIZE number is followed by blanks, so it is no number and 0 bytes are "
      "expected\n"
      "Filesize check OK!\n" +
      note + "line 4: '12K' is no number, so FILESIZE expects 0 bytes\n" + "Patching GAME.EXE\nFilesize check OK!\n" +
      note + "line 7: 'PACTHBYTE' is no command, so the line is ignored; did you mean PATCHBYTE?\n" + note +
      "line 8: 'PATCHBYTE ' is no command, so the line is ignored; did you mean PATCHBYTE?\n" + note +
      "line 9: 'FOO' is no command, so the line is ignored\n" + note +
      "line 10: the new value is above FF: only its low byte, FF, is written\n" + note +
      "line 11: the old value is above FF: only its low 16 bits, 0000, are compared\n" + note +
      "line 13: this byte of the target was patched already, in line 12\n" + "Illegal command line 14! Ignored.\n" +
      note + "line 14: the line is longer than 255 bytes: the rest of it is not read\n" +
      "DIR not found or is write protected in line 15\n" + note + "line 15: DIR is a directory\n" +
      "TWIN.BIN not found or is write protected in line 16\n" + note +
      "line 16: TWIN.BIN matches several files when case is ignored: Twin.bin, twin.BIN\n" + "Patching ZEMBRIX.PAT\n" +
      note + "line 18: the script patches itself: the lines after this one may read differently\n" + note +
      "the script ends at a Ctrl-Z: the bytes after it are not read (14 bytes)\n" + Verdict(3);
  return {script, console};
}

// The contents fit the script: EMPTY.BIN passes every size check that expects 0, and GAME.EXE is
// 64 zero bytes so that its size and its old values match. The two twins differ only in case and
// neither is spelled TWIN.BIN, so no exact match settles the choice.
void LayNotes(const ScratchDir& dir, const std::string& script) {
  dir.write("EMPTY.BIN", "");
  dir.write("GAME.EXE", std::string(64, '\0'));
  dir.makeDir("DIR");
  dir.write("Twin.bin", "1");
  dir.write("twin.BIN", "2");
  dir.write("ZEMBRIX.PAT", script);
}

}  // namespace

TEST(CheckExplain, NotesFollowTheirLinesAndChangeNothingElse) {
  Explained e = EveryKindOfNote();
  ScratchDir real;
  ScratchDir dry;
  LayNotes(real, e.script);
  LayNotes(dry, e.script);
  RunResult explained = RunProgram(kCheck, dry.path(), {.args = {"--explain"}});
  EXPECT_EQ(explained.err, e.console);
  EXPECT_EQ(explained.status, 0);
  // Without the notes, the lines are zembrix's own.
  RunResult plain = RunProgram(kCheck, dry.path());
  RunResult patched = RunProgram(kZembrix, real.path());
  EXPECT_EQ(plain.err, patched.err);
  std::string withoutNotes;
  // Cuts the console into lines, each keeping its newline, and drops those that begin with the
  // note prefix. What remains, joined again, must be the plain output byte for byte, which also
  // proves that no note is run together with an ordinary line.
  for (size_t start = 0; start < explained.err.size();) {
    size_t end = explained.err.find('\n', start) + 1;
    std::string line = explained.err.substr(start, end - start);
    if (line.rfind("zembrix-check: note: ", 0) != 0) withoutNotes += line;
    start = end;
  }
  EXPECT_EQ(withoutNotes, plain.err);
  EXPECT_EQ(dry.read("GAME.EXE"), std::string(64, '\0'));
  EXPECT_EQ(dry.read("ZEMBRIX.PAT"), e.script);
}

TEST(CheckExplain, NotesShowNoRawControlByte) {
  ScratchDir dir;
  dir.write("T.BIN", "t");
  // The command name holds an escape sequence that clears a terminal, and a bell. The note has to
  // show both control bytes as visible symbols, an arrow and a bullet, so that a script cannot act
  // on the terminal through the message.
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=T.BIN", "\x1b[2J\x07=1"}));
  RunResult r = RunProgram(kCheck, dir.path(), {.args = {"--explain"}});
  EXPECT_EQ(r.err,
            "Patching T.BIN\nzembrix-check: note: line 2: '\u2190[2J\u2022' is no command, so the line is "
            "ignored\n" +
                Verdict(0));
}

TEST(CheckExplain, AReadOnlyScriptIsNotedAsNotFound) {
  ScratchDir dir;
  // Mode 0444 takes write permission away from everyone, but root is not held to it. The program
  // therefore has to run as another user, and only root can start it that way.
  dir.write("zembrix.pat", "FILENAME=X\r\n", 0444);
  RunResult r = RunProgram(kCheck, dir.path(), {.unprivileged = true, .args = {"--explain"}});
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  EXPECT_EQ(r.err,
            "Could not find ZEMBRIX.PAT!\nzembrix-check: note: ZEMBRIX.PAT is read-only, so it counts as not "
            "found\n");
}

// Under --strict the status is 0 only when there is neither an error nor a note, and a note counts
// even when --explain is not given to show it. A failure stop keeps its own status of 100 instead
// of becoming 1.
TEST(CheckStrict, TheStatusSaysWhetherTheScriptIsSafeToRun) {
  struct Case {
    const char* what;
    std::string script;  // empty: no script at all
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole console
  };
  const std::string target = "FILENAME=T.BIN\r\n";
  // T.BIN holds the single byte 74. A new value of 154 is written as its low byte 54, which brings
  // a note but no error. Offset 9 lies beyond the one-byte file, so that run stops with 100 and
  // prints no verdict.
  const Case cases[] = {
      {"a clean script", target + "PATCHBYTE=0 CHANGE 74 TO 54\r\n", {"--strict"}, 0, "Patching T.BIN\n" + Verdict(0)},
      {"an error counted",
       target + "PATCHBYTE=0 CHANGE 00 TO 54\r\n",
       {"--strict"},
       1,
       "Patching T.BIN\nError in PATCHBYTE, Old byte does not MATCH in line 2\n" + Verdict(1)},
      {"a note only, not shown",
       target + "PATCHBYTE=0 CHANGE 74 TO 154\r\n",
       {"--strict"},
       1,
       "Patching T.BIN\n" + Verdict(0)},
      {"a note, shown",
       target + "PATCHBYTE=0 CHANGE 74 TO 154\r\n",
       {"--strict", "--explain"},
       1,
       "Patching T.BIN\nzembrix-check: note: line 2: the new value is above FF: only its low byte, 54, is written\n" +
           Verdict(0)},
      {"no script", "", {"--strict"}, 1, "Could not find ZEMBRIX.PAT!\n"},
      {"a failure stop keeps its status",
       target + "PATCHBYTE=9 CHANGE 00 TO 01\r\n",
       {"--strict"},
       100,
       "Patching T.BIN\n"},
      {"a note without --strict",
       target + "PATCHBYTE=0 CHANGE 74 TO 154\r\n",
       {"--explain"},
       0,
       "Patching T.BIN\nzembrix-check: note: line 2: the new value is above FF: only its low byte, 54, is written\n" +
           Verdict(0)},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", "t");
    // An empty script in the table means that none is written, which gives the case of the missing
    // file.
    if (!c.script.empty()) dir.write("ZEMBRIX.PAT", c.script);
    RunResult r = RunProgram(kCheck, dir.path(), {.args = c.args});
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(dir.read("T.BIN"), "t") << c.what;
  }
}

TEST(CheckChanges, ListsEachByteThatWouldDifferAfterTheRun) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::vector<std::string> lines;
    // One row for each changed byte: the target's name, the offset in eight hex digits, the value
    // before the run and the value after it, separated by tabs.
    std::string out;
  };
  // In the first case B.BIN is patched at 3 and then at 0, yet offset 0 is listed first; only the
  // files keep the script's order. In the second, byte 1 goes from 62 to 78 and back to 62, so it
  // has no row at all.
  const Case cases[] = {
      {"two files, in the order of their first change, each by offset",
       {{"B.BIN", "abcd"}, {"a.bin", "wxyz"}},
       {"FILENAME=B.BIN", "PATCHBYTE=3 CHANGE 64 TO 44", "PATCHBYTE=0 CHANGE 61 TO 41", "FILENAME=a.bin",
        "PATCHBYTE=1 CHANGE 78 TO 58"},
       "B.BIN\t00000000\t61\t41\nB.BIN\t00000003\t64\t44\nA.BIN\t00000001\t78\t58\n"},
      {"a byte patched twice keeps its value from before the run",
       {{"T.BIN", "ab"}},
       {"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 62", "PATCHBYTE=0 CHANGE 62 TO 63", "PATCHBYTE=1 CHANGE 62 TO 78",
        "PATCHBYTE=1 CHANGE 78 TO 62"},
       "T.BIN\t00000000\t61\t63\n"},
      {"the same file by two names: the name of its first change",
       {{"T.BIN", "ab"}, {"D/", ""}},
       {"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "FILENAME=D\\..\\t.bin", "PATCHBYTE=1 CHANGE 62 TO 42"},
       "T.BIN\t00000000\t61\t41\nT.BIN\t00000001\t62\t42\n"},
      {"only the low byte of a new value above FF; a rewrite with the same value is no change",
       {{"T.BIN", "ab"}},
       {"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 1FF", "PATCHBYTE=1 CHANGE 62 TO 62"},
       "T.BIN\t00000000\t61\tFF\n"},
      {"lines in error change nothing",
       {{"T.BIN", "ab"}},
       {"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 99 TO 41", "PATCHBYTE=Z CHANGE 61 TO 41"},
       ""},
      {"a device that keeps nothing has no bytes to list", {}, {"FILENAME=/DEV/ZERO", "PATCHBYTE=0 CHANGE 0 TO 1"}, ""},
      {"a name's bytes as the console shows them",
       {{std::string("N\x01M"), "a"}},
       {std::string("FILENAME=N\x01M"), "PATCHBYTE=0 CHANGE 61 TO 41"},
       "N\xE2\x98\xBAM\t00000000\t61\t41\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string script;
    for (const auto& line : c.lines) script += line + "\r\n";
    Lay(dir, Scenario{c.what, c.files, script});
    RunResult listed = RunProgram(kCheck, dir.path(), {.args = {"--changes"}});
    RunResult plain = RunProgram(kCheck, dir.path());
    EXPECT_EQ(listed.out, c.out) << c.what;
    EXPECT_EQ(listed.err, plain.err) << c.what << ": the console says what it says without the list";
    EXPECT_EQ(listed.status, 0) << c.what;
    for (const auto& [name, bytes] : c.files) {
      if (name.back() == '/') continue;
      EXPECT_EQ(dir.read(name), bytes) << c.what;
    }
  }
}

// Enough writes that the list is sorted by counting passes: two files of 192 KiB, offsets
// whose high halves differ, bytes written again and again, and bytes written back to their old
// value (no change). The list is checked against one made here from the same writes, and the
// patcher leaves the files as the list says.
TEST(CheckChanges, ManyWritesOverTwoFilesAreListedByFileAndOffset) {
  ScratchDir dir;
  // 196,608 bytes, so offsets run up to 2FFFF and their high halves take the values 0, 1 and 2.
  const uint32_t size = 3 << 16;
  std::map<std::string, std::string> now = {{"A.BIN", std::string(size, '\0')}, {"B.BIN", std::string(size, '\0')}};
  for (auto& [name, bytes] : now) {
    // Each byte is seven more than the one before it, modulo 256, starting from the first letter
    // of the file's name. A.BIN begins 41, 48 and B.BIN 42, 49, so a row credited to the wrong
    // file would show wrong old values.
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + name[0]);
    dir.write(name, bytes);
  }
  const std::map<std::string, std::string> before = now;
  std::string script;
  const char* names[] = {"B.BIN", "A.BIN"};
  // A fixed start and unsigned arithmetic that wraps at 32 bits give the same script on every run,
  // so a failure can be repeated.
  uint32_t seed = 1;
  // Twelve blocks of 800 lines alternate between the files, beginning with B.BIN. Each file is
  // thus reopened five times, and its rows have to be gathered from six separate stretches of the
  // script.
  for (int block = 0; block < 12; ++block) {
    std::string& bytes = now[names[block % 2]];
    script += std::string("FILENAME=") + names[block % 2] + "\r\n";
    for (int k = 0; k < 800; ++k) {
      // The low bits of such a generator repeat after a short cycle, which is why the offset is
      // taken from bit 8 upwards.
      seed = seed * 1103515245u + 12345u;
      // A tenth of the lines go to the first 64 bytes, which are written many times over.
      uint32_t offset = k % 10 == 0 ? (seed >> 8) % 64 : (seed >> 8) % size;
      auto old = static_cast<unsigned char>(bytes[offset]);
      // Every fifth of those writes the byte back as it was before the run.
      unsigned char to = k % 50 == 0 ? static_cast<unsigned char>(before.at(names[block % 2])[offset])
                                     : static_cast<unsigned char>(old + 1 + (seed & 0x3F));
      char line[64];
      std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE %02X TO %02X\r\n", offset, old, to);
      script += line;
      // Keeping the model up to date lets each later line name the value the byte will really hold
      // by then, so no line is in error and the verdict is 0.
      bytes[offset] = static_cast<char>(to);
    }
  }
  dir.write("ZEMBRIX.PAT", script);
  // B.BIN was changed first.
  std::string expected;
  // The expected list follows the order of first change, not the map's alphabetical order, which
  // would put A.BIN first.
  for (const char* name : {"B.BIN", "A.BIN"}) {
    for (uint32_t offset = 0; offset < size; ++offset) {
      auto was = static_cast<unsigned char>(before.at(name)[offset]);
      auto is = static_cast<unsigned char>(now.at(name)[offset]);
      if (was == is) continue;
      char line[64];
      std::snprintf(line, sizeof line, "%s\t%08X\t%02X\t%02X\n", name, offset, was, is);
      expected += line;
    }
  }
  RunResult listed = RunProgram(kCheck, dir.path(), {.args = {"--changes"}});
  EXPECT_EQ(listed.status, 0);
  // Only the end of the console is compared; before it come the lines for the twelve FILENAME
  // commands.
  EXPECT_EQ(listed.err.substr(listed.err.size() - Verdict(0).size()), Verdict(0));
  EXPECT_EQ(listed.out, expected);
  EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0);
  for (const auto& [name, bytes] : now) EXPECT_EQ(dir.read(name), bytes) << name;
}

TEST(CheckChanges, NoListAfterAFailureStopAndAFailedListIsStatusOne) {
  ScratchDir dir;
  dir.write("T.BIN", "ab");
  // The first patch is good, but offset 9 lies past the two-byte file and stops the run. Although
  // a change was already recorded, no row for it may appear on standard output.
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41", "PATCHBYTE=9 CHANGE 0 TO 1"}));
  RunResult checked = RunProgram(kCheck, dir.path(), {.args = {"--changes"}});
  EXPECT_EQ(checked.status, 100);
  EXPECT_EQ(checked.out, "Runtime error 100 at 0003:0020.\n") << "the report alone";
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 61 TO 41"}));
  // Every write to /dev/full fails as if the disk were full. The shell is there to redirect the
  // output, and it prints the exit status on the error stream, where it can be compared together
  // with the message.
  RunResult full = RunProgram("/bin/sh", dir.path(),
                              {.args = {"-c", std::string(kCheck) + " --changes >/dev/full; echo status $? >&2"}});
  EXPECT_EQ(full.err, "Patching T.BIN\n" + Verdict(0) +
                          "zembrix-check: the list of changes could not be written to standard output\nstatus 1\n");
  EXPECT_EQ(dir.read("T.BIN"), "ab");
}

// What the old bytes of a target tell, counted over its PATCHBYTE lines: patched already,
// partly patched, or another version of the file. Each is a note, so --strict is not clean.
TEST(CheckExplain, TheOldBytesTellWhetherTheFileWasPatchedAlreadyOrIsAnother) {
  const std::string script = Lines({"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 41 TO 61", "PATCHBYTE=1 CHANGE 42 TO 62",
                                    "PATCHBYTE=2 CHANGE 43 TO 63", "PATCHBYTE=3 CHANGE 44 TO 64"});
  const std::string note = "zembrix-check: note: T.BIN";
  struct Case {
    const char* what;
    std::string target;
    std::string lines;  // the notes
    int errors;
  };
  // In "aBcD", a and c already hold their new values, so their two lines fail, while B and D still
  // match. In "AxcD" both x and c fail, but only x is neither old nor new, so the note speaks of 1
  // byte while the verdict counts 2 errors.
  const Case cases[] = {
      {"the file the script is for", "ABCD", "", 0},
      {"patched already", "abcd", note + " looks patched already: all 4 bytes hold their new values\n", 4},
      {"partly patched", "aBcD", note + " looks partly patched: 2 of 4 bytes hold their new values, 2 their old ones\n",
       2},
      {"another version", "AxcD",
       note + " looks like another version of the file, or one patched otherwise: 1 of 4 bytes hold neither the old "
              "nor the new value\n",
       2},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", c.target);
    dir.write("ZEMBRIX.PAT", script);
    RunResult plain = RunProgram(kCheck, dir.path());
    RunResult explained = RunProgram(kCheck, dir.path(), {.args = {"--explain"}});
    // The verdict is the last thing printed and the notes on a file come just before it. The
    // expected text is therefore the plain console cut before the verdict, then the notes, then
    // the verdict.
    std::string tail = Verdict(c.errors);
    ASSERT_EQ(plain.err.substr(plain.err.size() - tail.size()), tail) << c.what;
    EXPECT_EQ(explained.err, plain.err.substr(0, plain.err.size() - tail.size()) + c.lines + tail) << c.what;
    RunResult strict = RunProgram(kCheck, dir.path(), {.args = {"--strict"}});
    EXPECT_EQ(strict.status, c.errors == 0 && c.lines.empty() ? 0 : 1) << c.what;
  }
}

// What a byte tells is counted once per byte, however many lines patch it: the old value its
// first line expects, the new value its last line writes.
TEST(CheckExplain, AByteThatSeveralLinesPatchIsCountedOnce) {
  const std::string note = "zembrix-check: note: T.BIN";
  const std::string another =
      " looks like another version of the file, or one patched otherwise: 1 of 1 bytes hold neither the old nor the "
      "new value\n";
  struct Case {
    const char* what;
    std::string target;
    std::vector<std::string> lines;
    std::string notes;
    int errors;
  };
  // The errors come from running the lines in order, the notes from the byte as it was before the
  // run. On a file holding B, the first line fails and the second succeeds, yet B is neither the
  // first old value, A, nor the last new one, C. In the last case 0141 is compared with 0041, so
  // the equal low bytes do not help.
  const Case cases[] = {
      {"the right file, a byte patched twice from its old value",
       "\x01",
       {"PATCHBYTE=0 CHANGE 01 TO 02", "PATCHBYTE=0 CHANGE 01 TO 03"},
       "",
       1},
      {"A to B, then B to C, on a file that holds C",
       "C",
       {"PATCHBYTE=0 CHANGE 41 TO 42", "PATCHBYTE=0 CHANGE 42 TO 43"},
       note + " looks patched already: all 1 bytes hold their new values\n",
       2},
      {"A to B, then B to C, on a file that holds B",
       "B",
       {"PATCHBYTE=0 CHANGE 41 TO 42", "PATCHBYTE=0 CHANGE 42 TO 43"},
       note + another,
       1},
      {"an old value whose low byte matches but whose low 16 bits do not",
       "A",
       {"PATCHBYTE=0 CHANGE 141 TO 62"},
       "zembrix-check: note: line 3: the old value is above FF: only its low 16 bits, 0141, are compared\n" + note +
           another,
       1},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", c.target);
    // These two lines make the first PATCHBYTE line number 3, the number that the last case's note
    // mentions.
    std::string script = "FILENAME=T.BIN\r\nFILESIZE=1\r\n";
    for (const std::string& line : c.lines) script += line + "\r\n";
    dir.write("ZEMBRIX.PAT", script);
    RunResult plain = RunProgram(kCheck, dir.path());
    RunResult explained = RunProgram(kCheck, dir.path(), {.args = {"--explain"}});
    std::string tail = Verdict(c.errors);
    ASSERT_EQ(plain.err.substr(plain.err.size() - tail.size()), tail) << c.what;
    std::string plainLines = plain.err.substr(0, plain.err.size() - tail.size());
    // The per-line notes come with their lines, the notes on the files before the count.
    std::string expected = plainLines + c.notes + tail;
    // Only the last case has a note tied to a line. It follows that line's error message, so the
    // console is cut after the newline of that message. The note on the file can be added in the
    // same place because the mismatch is the last line before the verdict.
    if (c.notes.find("line 3:") != std::string::npos) {
      size_t mismatch = plainLines.find("Error in PATCHBYTE, Old byte");
      expected = plainLines.substr(0, plainLines.find('\n', mismatch) + 1) + c.notes + tail;
    }
    EXPECT_EQ(explained.err, expected) << c.what;
  }
}

// The dry run's private mapping lasts the whole run: a byte written before the target was
// mapped, one written through the mapping, and both seen again by another name, as the real run
// sees them in the file.
TEST(CheckDifferential, WritesBeforeAndThroughTheMappingAreSeenWhenTheFileIsOpenedAgain) {
  // Offset 0 is written by the first patch and again after the forty others, so it goes from 00 to
  // 01 to 03. Opened as t.bin, the file must show 03 there and 02 at offset 5.
  std::vector<std::string> lines = {"FILENAME=T.BIN", "PATCHBYTE=0 CHANGE 00 TO 01"};
  for (int i = 1; i <= 40; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE 00 TO 02", i);
    lines.push_back(line);
  }
  for (const char* line : {"PATCHBYTE=0 CHANGE 01 TO 03", "FILENAME=t.bin", "PATCHBYTE=5 CHANGE 02 TO 04",
                           "PATCHBYTE=0 CHANGE 03 TO 05", "PATCHBYTE=6 CHANGE 00 TO 07", "FILENAME=./T.BIN",
                           "PATCHBYTE=5 CHANGE 04 TO 08", "PATCHBYTE=0 CHANGE 01 TO 09"}) {
    lines.push_back(line);
  }
  std::string script;
  for (const auto& line : lines) script += line + "\r\n";
  ScratchDir real;
  ScratchDir dry;
  for (const ScratchDir* dir : {&real, &dry}) {
    dir->write("T.BIN", std::string(256, '\0'));
    dir->write("ZEMBRIX.PAT", script);
  }
  RunResult patched = RunProgram(kZembrix, real.path());
  RunResult checked = RunProgram(kCheck, dry.path());
  EXPECT_EQ(patched.err,
            "Patching T.BIN\nPatching T.BIN\nError in PATCHBYTE, Old byte does not MATCH in line 47\nPatching ./T.BIN\n"
            "Error in PATCHBYTE, Old byte does not MATCH in line 50\n" +
                Verdict(2));
  EXPECT_EQ(checked.err, patched.err);
  EXPECT_EQ(dry.read("T.BIN"), std::string(256, '\0'));
}

TEST(CheckExplain, WhereMemoryCannotBeHadTheRunEndsWithOneLine) {
  if (!ZEMBRIX_LINKED_STATIC) GTEST_SKIP() << "a dynamically linked program needs more address space";
  ScratchDir dir;
  dir.write("T.BIN", "");
  // Extends the empty file to 16 MiB of zeros without writing them. The highest offset patched is
  // 399,999 times 37, or 14,799,963, so every line stays inside the file and finds the 00 it
  // expects.
  ASSERT_EQ(truncate(dir.at("T.BIN").c_str(), 16 << 20), 0);
  // 400,000 bytes patched, each remembered with its line, do not fit in 40 MB with the script.
  std::string script = "FILENAME=T.BIN\r\n";
  char line[64];
  for (int i = 0; i < 400000; ++i) {
    // The arguments are evaluated before append runs, so the buffer is already filled when it is
    // copied, and the count that snprintf returns is the line's exact length. The step of 37 gives
    // each line a byte of its own, so no two can share a record.
    script.append(line,
                  static_cast<size_t>(std::snprintf(line, sizeof line, "PATCHBYTE=%X CHANGE 00 TO 01\r\n", i * 37)));
  }
  dir.write("ZEMBRIX.PAT", script);
  // prlimit sets the address space limit and then starts the program under it, so the limit holds
  // from the start and does not touch the test itself. The script alone takes about 13.5 MB.
  RunResult r = RunProgram(kCheck, dir.path(), {.wrapper = {"prlimit", "--as=40000000", "--"}, .args = {"--explain"}});
  EXPECT_EQ(r.status, 1);
  // The run ends without a verdict, so the count of errors cannot be mistaken for that of a
  // finished run.
  EXPECT_EQ(r.err, "Patching T.BIN\nzembrix-check: out of memory\n");
  EXPECT_EQ(r.out, "");
}

// A FILESIZE that stops the run is told with both sizes, and with the copier header the difference
// would be: one the file has, or one the script's size allows for and the file lacks.
TEST(CheckExplain, AWrongSizeIsToldWithBothSizesAndAHeaderThatWouldExplainIt) {
  const std::string note = "zembrix-check: note: line 2: the script expects ";
  struct Case {
    const char* what;
    std::string file;
    const char* size;
    std::string told;
  };
  const Case cases[] = {
      {"a SNES header on the file", std::string(1536, '\0'), "1024",
       "1024 bytes, T.BIN has 1536: 512 more, as a copier header (SNES) has: the script may be for the file without "
       "it"},
      {"an iNES header on the file", "NES\x1a" + std::string(1012, '\0'), "1000",
       "1000 bytes, T.BIN has 1016: 16 more, as a copier header (iNES) has: the script may be for the file without "
       "it"},
      {"the file lacks a SNES header", std::string(1024, '\0'), "1536",
       "1536 bytes, T.BIN has 1024: 512 fewer, as a copier header (SNES) has: the script may be for the file with "
       "one"},
      {"the file lacks a 16-byte header", std::string(1000, '\0'), "1016",
       "1016 bytes, T.BIN has 1000: 16 fewer, as a copier header (iNES or fwNES) has: the script may be for the file "
       "with one"},
      {"512 more, but no SNES size", std::string(2512, '\0'), "2000", "2000 bytes, T.BIN has 2512"},
      {"16 more, but no iNES mark", std::string(1016, '\0'), "1000", "1000 bytes, T.BIN has 1016"},
      {"a size the script cannot name", std::string(10, '\0'), "12K", "0 bytes, T.BIN has 10"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("T.BIN", c.file);
    dir.write("ZEMBRIX.PAT", Lines({"FILENAME=T.BIN", std::string("FILESIZE=") + c.size}));
    RunResult r = RunProgram(kCheck, dir.path(), {.args = {"--explain"}});
    std::string head = "Patching T.BIN\nFilesize is incorrect in line 2\n";
    std::string tail = note + c.told + "\n" + Verdict(1);
    EXPECT_EQ(r.err.substr(0, head.size()), head) << c.what;
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), tail.size())), tail) << c.what;
    EXPECT_EQ(dir.read("T.BIN"), c.file) << c.what;
  }
}

// A FILENAME that opens nothing leaves every line after it that needs a file to say "No file
// open": the notes say once, when the next FILENAME or the end comes, how many could not run.
TEST(CheckExplain, ATargetNotFoundIsToldOnceForTheLinesItLeftUnrun) {
  ScratchDir dir;
  dir.write("GAME.BIN", std::string(4, '\0'));
  dir.write("READONLY.BIN", std::string(4, '\0'));
  ASSERT_EQ(chmod(dir.at("READONLY.BIN").c_str(), 0444), 0);
  dir.write("ZEMBRIX.PAT", Lines({"FILENAME=MISSING.BIN", "FILESIZE=4", "PATCHBYTE=0 CHANGE 00 TO 01", "; comment",
                                  "PATCHBYTE=1 CHANGE 00 TO 01", "FILENAME=GAME.BIN", "PATCHBYTE=0 CHANGE 00 TO 01",
                                  "FILENAME=READONLY.BIN", "PATCHBYTE=0 CHANGE 00 TO 01", "FILENAME=GONE.BIN"}));
  RunResult r = RunProgram(kCheck, dir.path(), {.unprivileged = true, .args = {"--explain"}});
  const std::string note = "zembrix-check: note: ";
  EXPECT_EQ(r.err,
            "MISSING.BIN not found or is write protected in line 1\nNo file open, can't process line 2\n"
            "No file open, can't process line 3\nNo file open, can't process line 5\nPatching GAME.BIN\n" +
                note +
                "line 1: MISSING.BIN was not found, so the 3 line(s) after it that need a file could not run\n"
                "READONLY.BIN not found or is write protected in line 8\n" +
                note + "line 8: READONLY.BIN is read-only\nNo file open, can't process line 9\n" +
                "GONE.BIN not found or is write protected in line 10\n" + note +
                "line 8: READONLY.BIN could not be opened, so the 1 line(s) after it that need a file could "
                "not run\n" +
                Verdict(7));
  // Without --explain, the lines are the patcher's alone.
  RunResult plain = RunProgram(kCheck, dir.path(), {.unprivileged = true});
  EXPECT_EQ(plain.err.find("note"), std::string::npos);
}
