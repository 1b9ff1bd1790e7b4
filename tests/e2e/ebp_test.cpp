// End-to-end: EBP patches made by zembrix-diff and zembrix-convert --to ebp with --meta, read
// back by zembrix-convert into scripts, files and its line of facts; damage, a file patched
// already, and the options' refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

const std::string kFile = "ABCDEFGH";
const std::string kNew = "AxyDEFGH";
const std::string kRecords = "PATCH" + Bytes({0, 0, 1, 0, 2}) + "xy" + "EOF";
const std::string kLines = "FILENAME=game.bin\r\nFILESIZE=8\r\n";
const std::string kUnchecked =
    "; an EBP patch names no file and holds no old bytes: the old bytes below are game.bin's own, so a check of this "
    "script on game.bin cannot show that it is the wrong file\r\n";

RunResult Diff(const ScratchDir& dir, std::vector<std::string> args) {
  return RunProgram(kDiff, dir.path(), {.args = std::move(args)});
}

std::string DiffUsage() { return kDiffUsage.substr(1); }

std::string ConvertUsage() { return kConvertUsage.substr(1); }

}  // namespace

TEST(EbpPatch, ZembrixDiffWritesTheMetaAndTheConverterShowsItInTheScriptAndTheFacts) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("new.bin", kNew);
  RunResult made = Diff(dir, {"--to", "ebp", "--meta", "title=A \"fix\"", "--meta", "author=Zo\xC3\xAB", "--meta",
                              "description=one\ntwo", "-o", "fix.ebp", "game.bin", "new.bin"});
  EXPECT_EQ(made.err, "");
  ASSERT_EQ(made.status, 0);
  EXPECT_EQ(dir.read("fix.ebp"),
            kRecords + R"({"title":"A \"fix\"","author":"Zo)" + "\xC3\xAB" + R"(","description":"one\u000atwo"})");
  RunResult r = Convert(dir, {"--facts", "-o", "ZEMBRIX.PAT", "fix.ebp", "game.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(FactsWithoutSums(r.err),
            "zembrix-convert: facts: {\"format\":\"EBP\",\"patchCrc\":null,\"source\":null,\"target\":null,"
            "\"file\":{\"size\":8,\"crc\":null},\"backwards\":false,\"header\":null,\"order\":null,"
            "\"patchedAlready\":false,\"reversible\":false,\"refused\":null,\"makes\":null,\"unchecked\":true,"
            "\"names\":null,\"title\":\"A "
            "\\\"fix\\\"\",\"author\":\"Zo\\u00eb\",\"description\":\"one\\u000atwo\",\"checksums\":null}\n");
  EXPECT_EQ(dir.read("ZEMBRIX.PAT"),
            "; zembrix patch script, made by zembrix-convert from fix.ebp (EBP)\r\n"
            "; patches game.bin (8 bytes)\r\n"
            "; the EBP patch gives its title: A \"fix\"\r\n"
            "; the EBP patch gives its author: Zo\xC3\xAB\r\n"
            "; the EBP patch gives its description: one?two\r\n" +
                kUnchecked + "; 0 of the 2 bytes that the patch writes held that value already\r\n" + kLines +
                "PATCHBYTE=1 CHANGE 42 TO 78\r\nPATCHBYTE=2 CHANGE 43 TO 79\r\n; 2 byte(s) changed\r\n");
  RunResult applied = RunProgram(kZembrix, dir.path());
  EXPECT_EQ(applied.err, "Patching GAME.BIN\nFilesize check OK!\n" + Verdict(0));
  EXPECT_EQ(dir.read("game.bin"), kNew);
}

TEST(EbpPatch, ValuesThatAreNoTextAreShownAsThePatchHasThem) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("odd.ebp", kRecords + R"({"title": 42, "author": {"name": "Ann", "years": [1, 2]}, "patcher": "x"})");
  RunResult r = Convert(dir, {"--facts", "-o", "ZEMBRIX.PAT", "odd.ebp", "game.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(
      FactsWithoutSums(r.err).find(
          R"("names":null,"title":42,"author":{"name":"Ann","years":[1,2]},"description":null,"checksums":null})"),
      std::string::npos)
      << r.err;
  std::string script = dir.read("ZEMBRIX.PAT");
  EXPECT_EQ(script.substr(0, script.find("; an EBP patch")),
            "; zembrix patch script, made by zembrix-convert from odd.ebp (EBP)\r\n"
            "; patches game.bin (8 bytes)\r\n"
            "; the EBP patch gives its title: 42\r\n"
            "; the EBP patch gives its author: {\"name\":\"Ann\",\"years\":[1,2]}\r\n");
}

TEST(EbpPatch, EverySizeKindIsMadeAndAppliedAndAShorterFileIsRefused) {
  struct Case {
    const char* what;
    std::string old;
    std::string now;
  };
  const Case cases[] = {
      {"the same size", kFile, kNew},
      {"grown", kFile, kFile + "IJK"},
      {"grown by zeros only", kFile, kFile + std::string(5, '\0')},
      {"grown from 0 bytes", "", "abc"},
      {"0 bytes to 0 bytes", "", ""},
      {"no change", kFile, kFile},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("old.bin", c.old);
    dir.write("new.bin", c.now);
    RunResult made = Diff(dir, {"--to", "ebp", "-o", "fix.ebp", "old.bin", "new.bin"});
    EXPECT_EQ(made.err, "") << c.what;
    ASSERT_EQ(made.status, 0) << c.what;
    RunResult r = Convert(dir, {"--apply", "made.bin", "fix.ebp", "old.bin"});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(dir.read("made.bin"), c.now) << c.what;
  }
  ScratchDir dir;
  dir.write("old.bin", kFile);
  dir.write("new.bin", "ABC");
  RunResult r = Diff(dir, {"--to", "ebp", "-o", "fix.ebp", "old.bin", "new.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zembrix-diff: EBP patches cannot make a file shorter, and NEW has 3 bytes where OLD has 8: IPS, UPS, BPS, "
            "VCDIFF, RUP, APS-N64 and APS-GBA can\n");
  EXPECT_FALSE(dir.exists("fix.ebp"));
}

TEST(EbpPatch, ZembrixConvertWritesOneFromAScript) {
  ScratchDir dir;
  dir.write("game.bin", kFile);
  dir.write("ZEMBRIX.PAT", kLines + "PATCHBYTE=1 CHANGE 42 TO 78\r\nPATCHBYTE=2 CHANGE 43 TO 79\r\n");
  RunResult r = Convert(dir, {"--to", "EBP", "--meta", "title=T", "-o", "fix.ebp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("fix.ebp"), kRecords + R"({"title":"T"})");
  EXPECT_EQ(dir.read("game.bin"), kFile);
}

TEST(EbpPatch, AFilePatchedAlreadyIsTold) {
  ScratchDir dir;
  dir.write("game.bin", kNew);
  dir.write("fix.ebp", kRecords + "{}");
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.ebp", "game.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: game.bin looks patched already: it holds all 2 bytes that fix.ebp writes\n");
  EXPECT_FALSE(dir.exists("ZEMBRIX.PAT"));
}

TEST(EbpPatch, APatchCutAtEveryByteIsOneLineAndNothingIsWritten) {
  const std::string patch = kRecords + R"({"title":"T\u00e9","n":[1,{"a":true}]})";
  for (size_t cut = 0; cut < patch.size(); ++cut) {
    ScratchDir dir;
    dir.write("game.bin", kFile);
    dir.write("cut.ebp", patch.substr(0, cut));
    RunResult r = Convert(dir, {"--apply", "made.bin", "cut.ebp", "game.bin"});
    // Cut just after its end marker, it is a whole IPS patch.
    if (cut == kRecords.size()) {
      EXPECT_EQ(r.status, 0) << cut;
      continue;
    }
    EXPECT_EQ(r.status, 1) << cut;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << cut << ": " << r.err;
    EXPECT_EQ(r.err.find("zembrix-convert: cut.ebp is "), 0u) << cut << ": " << r.err;
    // A value cut short is damage where it begins: "true" at byte 46.
    constexpr size_t kTrue = 46;
    bool inWord = cut > kTrue && cut < kTrue + 4;
    if (cut > kRecords.size()) {
      EXPECT_EQ(r.err,
                "zembrix-convert: cut.ebp is damaged: the JSON object after the EOF marker is not valid JSON at "
                "byte " +
                    std::to_string(inWord ? kTrue : cut) + "\n")
          << cut;
    }
    EXPECT_FALSE(dir.exists("made.bin")) << cut;
    EXPECT_EQ(dir.read("game.bin"), kFile) << cut;
  }
}

TEST(EbpPatch, TheMetaOptionsAreRefusedWhereTheyCannotGo) {
  struct Case {
    std::vector<std::string> args;
    bool diff;
    std::string err;
  };
  const Case cases[] = {
      {{"--to", "ebp", "--meta", "name=x", "a", "b"},
       true,
       "zembrix-diff: option '--meta': its value is title=TEXT, author=TEXT or description=TEXT\n" + DiffUsage()},
      {{"--to", "ebp", "--meta", "title", "a", "b"},
       true,
       "zembrix-diff: option '--meta': its value is title=TEXT, author=TEXT or description=TEXT\n" + DiffUsage()},
      {{"--to", "ebp", "--meta", "title=\xFF", "a", "b"},
       true,
       "zembrix-diff: option '--meta': its text is not UTF-8\n" + DiffUsage()},
      {{"--to", "ips", "--meta", "title=x", "a", "b"},
       true,
       "zembrix-diff: option '--meta' goes with --to ebp\n" + DiffUsage()},
      {{"--meta", "title=x", "a", "b"}, true, "zembrix-diff: option '--meta' goes with --to ebp\n" + DiffUsage()},
      {{"--to", "pmsr", "a", "b"},
       true,
       "zembrix-diff: option '--to': the formats are ips, ups, bps, vcdiff, ppf, ebp, rup, aps-n64 and aps-gba\n" +
           DiffUsage()},
      {{"--to", "bps", "--meta", "author=x"},
       false,
       "zembrix-convert: option '--meta' goes with --to ebp\n" + ConvertUsage()},
      {{"--meta", "author=x", "p", "f"},
       false,
       "zembrix-convert: option '--meta' goes with --to ebp\n" + ConvertUsage()},
      {{"--to", "ips32"},
       false,
       "zembrix-convert: option '--to': the formats are ips, ups, bps, vcdiff, ppf, ebp, rup, aps-n64 and aps-gba\n" +
           ConvertUsage()},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    RunResult r = c.diff ? Diff(dir, c.args) : Convert(dir, c.args);
    EXPECT_EQ(r.status, 64) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "");
  }
}
