// End-to-end: every program shows a name, an argument or a patch's bytes through the console's
// glyphs, so that none can put a control character or an escape sequence on the terminal.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// ESC with the start of a colour sequence, BEL, CR and a byte above 7F: each a name's byte.
const std::string kBad = "x\x1b[31m\a\r\xe9";

// The console's glyphs for the bytes of kBad that are not themselves.
std::string Shown(const std::string& text) {
  static const std::map<char, std::string> glyphs = {
      {'\x1b', "\u2190"}, {'\a', "\u2022"}, {'\r', "\u266A"}, {'\xe9', "\u0398"}};
  std::string out;
  for (char c : text) out += glyphs.count(c) != 0 ? glyphs.at(c) : std::string(1, c);
  return out;
}

// A UPS patch from "abc" to "abd".
std::string Ups() {
  std::string patch =
      std::string("UPS1\x83\x83\x82\x07", 8) + '\0' + Le32(Crc32(0, "abc", 3)) + Le32(Crc32(0, "abd", 3));
  return patch + Le32(Crc32(0, patch.data(), patch.size()));
}

struct Case {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  std::string script;    // ZEMBRIX.PAT, where the case needs one
  std::string expected;  // what the console must show of the name
};

}  // namespace

TEST(ConsoleNames, NoProgramShowsARawControlByte) {
  const Case cases[] = {
      {"zembrix: an argument", kZembrix, {kBad}, "", Shown(kBad)},
      {"zembrix: a FILENAME", kZembrix, {}, "FILENAME=" + kBad + "\r\n", Shown(UpperOf("x\x1b[31m\a"))},
      {"zembrix-check: an argument", kCheck, {kBad}, "", Shown(kBad)},
      {"zembrix-check: an unknown option", kCheck, {"--" + kBad}, "", Shown("--" + kBad)},
      {"zembrix-check: a keyword noted", kCheck, {"--explain"}, "FILE\x1b\xe9NAME=A\r\n", Shown("FILE\x1b\xe9NAME")},
      {"zembrix-diff: OLD", kDiff, {kBad, "b.bin"}, "", Shown(kBad)},
      {"zembrix-diff: NEW", kDiff, {"a.bin", kBad}, "", Shown(kBad)},
      {"zembrix-diff: OLD of another size", kDiff, {"bad", "b.bin"}, "", Shown(kBad)},
      {"zembrix-diff: -o", kDiff, {"-o", "none/" + kBad, "a.bin", "b.bin"}, "", Shown("none/" + kBad)},
      {"zembrix-diff: --name", kDiff, {"--name", kBad, "a.bin", "b.bin"}, "", Shown("x\x1b[31m\a?\xe9")},
      {"zembrix-diff: an unknown option", kDiff, {"--" + kBad}, "", Shown("--" + kBad)},
      {"zembrix-convert: PATCH", kConvert, {kBad, "a.bin"}, "", Shown(kBad)},
      {"zembrix-convert: FILE", kConvert, {"p.ups", kBad}, "", Shown(kBad)},
      {"zembrix-convert: a PATCH that is none", kConvert, {"bad", "a.bin"}, "", Shown(kBad)},
      {"zembrix-convert: a FILE it is not for", kConvert, {"--name", "G.BIN", "p.ups", "bad"}, "", Shown(kBad)},
      {"zembrix-convert: -o", kConvert, {"-o", "none/" + kBad, "p.ups", "a.bin"}, "", Shown("none/" + kBad)},
      {"zembrix-convert: --name", kConvert, {"--name", kBad, "p.ups", "a.bin"}, "", Shown("x\x1b[31m\a?\xe9")},
      {"zembrix-convert: --file",
       kConvert,
       {"--to", "ips", "--file", kBad, "-o", "OUT"},
       "FILENAME=A.BIN\r\nPATCHBYTE=0 CHANGE 61 TO 62\r\n",
       Shown(kBad)},
      {"zembrix-convert: a script's file",
       kConvert,
       {"--to", "ips", "-o", "OUT"},
       "FILENAME=" + kBad + "\r\n",
       Shown(UpperOf("x\x1b[31m\a"))},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("a.bin", "abc");
    dir.write("b.bin", "abd");
    dir.write("A.BIN", "abc");
    dir.write("p.ups", Ups());
    dir.write("bad", "");
    // "bad" stands for the name with the bytes: the file itself has that name.
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "bad") {
        arg = kBad;
        dir.write(kBad, "XXXXXXXX");
      }
    }
    if (!c.script.empty()) dir.write("ZEMBRIX.PAT", c.script);
    RunResult r = RunProgram(c.program, dir.path(), {.args = args});
    for (char byte : r.err) {
      auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << c.what << ": byte " << int(b) << " in " << r.err;
    }
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
  }
}
