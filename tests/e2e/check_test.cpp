// End-to-end: zembrix-check shows exactly what zembrix shows on the same files, and changes
// nothing, not even a modification time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <map>
#include <string>

#include "e2e/zembrix_run.h"

namespace {

constexpr char kCheck[] = ZEMBRIX_CHECK_BINARY;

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
