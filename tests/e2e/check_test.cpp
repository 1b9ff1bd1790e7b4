// End-to-end: zembrix-check shows exactly what zembrix shows on the same files, and changes
// nothing, not even a modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <map>
#include <string>

#include "e2e/zembrix_run.h"

namespace {

struct Scenario {
  const char* what;
  std::map<std::string, std::string> files;  // name -> bytes; a name ending in / is a directory
  std::string script;
};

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
    utimbuf old{1000000000, 1000000000};
    utime(dir.at(name).c_str(), &old);
  }
}

long MtimeOf(const ScratchDir& dir, const std::string& name) {
  struct stat status;
  return stat(dir.at(name).c_str(), &status) == 0 ? static_cast<long>(status.st_mtime) : -1;
}

std::string Hex2(char byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
  return text;
}

std::string DemoBytes() {
  std::string bytes = PatternBytes(1024, 7);
  bytes[0x1A2] = '\x75';
  bytes[0x1A3] = '\x01';
  return bytes;
}

}  // namespace

TEST(CheckDifferential, SameConsoleOutputAndStatusAndNoChange) {
  const Scenario scenarios[] = {
      {"the demo",
       {{"demo.exe", DemoBytes()}},
       Lines({"; demo patch", "filename=demo.exe", "FILESIZE=1024", "PATCHBYTE=1A2 CHANGE 75 TO EB",
              "PATCHBYTE=1A3 CHANGE 00 TO 90", "PATCH 1A4"})},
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
      EXPECT_EQ(MtimeOf(dry, name), 1000000000) << s.what << ": " << name;
    }
  }
}

TEST(CheckDifferential, MissingScript) {
  ScratchDir dir;
  RunResult checked = RunProgram(kCheck, dir.path());
  EXPECT_EQ(checked.err, "Could not find ZEMBRIX.PAT!\n");
  EXPECT_EQ(checked.status, 0);
}

TEST(CheckDifferential, AScriptThatPatchesItselfSeesWhatTheRealRunSees) {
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
  EXPECT_EQ(patched.err, "Patching /DEV/ZERO\n" + Verdict(0));
  EXPECT_EQ(checked.err, patched.err);
  EXPECT_EQ(checked.status, patched.status);
}
