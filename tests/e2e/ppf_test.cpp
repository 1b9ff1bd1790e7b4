// End-to-end: PPF patches through zembrix-convert (the script, --apply, --reverse, --facts, the
// refusals of another file, of a file patched already and of a damaged patch) and written by
// zembrix-diff --to ppf and zembrix-convert --to ppf, read back by the family itself; in a chain,
// the copy of 1024 bytes that tells a patch made for the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// The cast keeps the low 32 bits and the shift brings down the high ones, so the low half comes
// first: Le64(6) is the byte 06 and seven zero bytes.
std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }
// Pads with spaces to the fixed 50 bytes of the field. The text must not be longer than 50: the
// unsigned subtraction would wrap and the string constructor would throw.
std::string Description(const std::string& text) { return text + std::string(50 - text.size(), ' '); }

// Five bytes of magic, one of encoding and 50 of description make 56 bytes, so the first record
// starts at byte 56, the offset that the case of the record cut short expects in its message.
std::string Head1() { return "PPF10" + Bytes({0}) + Description("One"); }
// The expected file size and a 1024-byte copy of the file follow the 56 common bytes. The copy is
// all zeros and matches no test file, which does not matter as long as the size given is wrong
// too, since the size is what the refusal names.
std::string Head2(uint32_t size) {
  return "PPF20" + Bytes({1}) + Description("Two") + Le32(size) + std::string(1024, '\0');
}
// The four bytes after the description end the head at byte 60. The second of them tells that a
// 1024-byte copy follows, and is 0 here; the third tells that each record carries undo data.
std::string Head3(bool undo) { return "PPF30" + Bytes({2}) + Description("Demo") + Bytes({0, 0, undo ? 1 : 0, 0}); }
// The length is a single byte, so data must hold 1 to 255 bytes. A length of 0 is not an empty
// record: the cases below use it for a run, followed by the byte to repeat and the count.
std::string Record(uint32_t offset, const std::string& data) {
  return Le32(offset) + static_cast<char>(data.size()) + data;
}
// The length byte counts data alone, so undo must be exactly as long as data or the next record is
// read from the wrong place. Record3(1, "bc", "BC") takes 8 + 1 + 2 + 2 = 13 bytes.
std::string Record3(uint64_t offset, const std::string& data, const std::string& undo) {
  return Le64(offset) + static_cast<char>(data.size()) + data + undo;
}
// The text's length stands after the end marker as the low two bytes of Le32, so the text must
// stay below 65536 bytes. For the 18 bytes of "Line one\r\nLine two" they are 12 00.
std::string Diz(const std::string& text) {
  return "@BEGIN_FILE_ID.DIZ" + text + "@END_FILE_ID.DIZ" + Le32(static_cast<uint32_t>(text.size())).substr(0, 2);
}

// kPatched must stay what kUndo makes of kFile: the two differ at offsets 1, 2 and 6 and nowhere
// else. The tests for a file patched already and for --reverse rest on that.
const std::string kFile = "ABCDEFGH";
const std::string kPatched = "AbcDEFgH";
// Version 3.0 with undo data and a FILE_ID.DIZ text: "bc" at 1, "g" at 6.
const std::string kUndo = Head3(true) + Record3(1, "bc", "BC") + Record3(6, "g", "G") + Diz("Line one\r\nLine two");

}  // namespace

// Runs each row of the table in its own directory and compares exit status, both output streams,
// the file written and the input file, so a row fails on an unexpected extra note as well as on
// wrong bytes.
TEST(ConvertPpf, ConvertMakesTheScriptTheFileAndTheReverseOfAPpfPatch) {
  struct Case {
    const char* what;
    // Either the mode option or --reverse must come first, with the mode option right after
    // --reverse, because the loop finds the name of the output file by that position.
    std::vector<std::string> args;
    std::string patch;
    std::string file;
    int status;
    // Compared as a whole, so an empty string demands a run without a single note or warning.
    std::string err;
    // What is written, OUT or NEW; none where empty.
    std::string written;
    // No row sets this, so each one requires that nothing goes to standard output.
    std::string out = "";
  };
  const std::string head =
      Lines({"; zembrix patch script, made by zembrix-convert from p.ppf (PPF)", "; patches game.bin (8 bytes)"});
  // The expected lines show how the texts are cleaned: the spaces that pad "Demo" to 50 bytes are
  // gone, and the FILE_ID.DIZ text is split at its CR LF into one comment line for each of its
  // lines.
  const std::string texts =
      Lines({"; its description: Demo", "; its FILE_ID.DIZ text:", ";   Line one", ";   Line two"});
  // The script rows give offsets and bytes in hex: "B" to "b" at offset 1 is PATCHBYTE=1 CHANGE 42
  // TO 62, and backwards the two values swap. In the last two rows the record at offset 10 has
  // length 0, so "z" is repeated 3 times: the 8 bytes of the file, 2 zero bytes and "zzz" make 13.
  // A script cannot express that growth, so the same patch is refused with -o and accepted with
  // --apply.
  const Case cases[] = {
      {"a script",
       {"-o", "OUT", "p.ppf", "game.bin"},
       kUndo,
       kFile,
       0,
       "",
       head +
           Lines({"; a PPF 3.0 patch that checks nothing of the file: the old bytes below are game.bin's own, so a "
                  "check of this script on game.bin cannot show that it is the wrong file"}) +
           texts +
           Lines({"; 0 of the 3 bytes that the patch writes held that value already", "FILENAME=game.bin", "FILESIZE=8",
                  "PATCHBYTE=1 CHANGE 42 TO 62", "PATCHBYTE=2 CHANGE 43 TO 63", "PATCHBYTE=6 CHANGE 47 TO 67",
                  "; 3 byte(s) changed"})},
      {"the file it makes, turned back",
       {"--reverse", "-o", "OUT", "p.ppf", "game.bin"},
       kUndo,
       kPatched,
       0,
       "zembrix-convert: note: game.bin is the file p.ppf makes, so it is applied backwards: the script turns it back "
       "into the file the patch was made from\n",
       head +
           Lines({"; the PPF 3.0 patch's bytes are all in this file, so it was applied backwards: the script writes "
                  "back the old bytes its undo data holds"}) +
           texts +
           Lines({"FILENAME=game.bin", "FILESIZE=8", "PATCHBYTE=1 CHANGE 62 TO 42", "PATCHBYTE=2 CHANGE 63 TO 43",
                  "PATCHBYTE=6 CHANGE 67 TO 47", "; 3 byte(s) changed"})},
      {"patched already, with undo data",
       {"-o", "OUT", "p.ppf", "game.bin"},
       kUndo,
       kPatched,
       1,
       "zembrix-convert: game.bin looks patched already: it is the file p.ppf makes\n"
       "zembrix-convert: note: --reverse turns game.bin back into the file p.ppf was made from\n",
       ""},
      {"patched already, no undo data: nothing turns it back",
       {"--apply", "NEW", "p.ppf", "game.bin"},
       Head1() + Record(1, "bc"),
       kPatched,
       1,
       "zembrix-convert: game.bin looks patched already: it is the file p.ppf makes\n",
       ""},
      {"--reverse of a patch without undo data",
       {"--reverse", "-o", "OUT", "p.ppf", "game.bin"},
       Head1() + Record(1, "bc"),
       kPatched,
       1,
       "zembrix-convert: --reverse turns back the file that a PPF patch makes where the patch carries undo data; "
       "p.ppf is a PPF 1.0 patch that carries none\n",
       ""},
      {"--reverse of the file it is for",
       {"--reverse", "--apply", "NEW", "p.ppf", "game.bin"},
       kUndo,
       kFile,
       1,
       "zembrix-convert: game.bin is the file p.ppf is made for, not the one it makes: without --reverse, the patch "
       "patches it\n",
       ""},
      {"2.0 for a file of another size",
       {"-o", "OUT", "p.ppf", "game.bin"},
       Head2(9) + Record(0, "a"),
       kFile,
       1,
       "zembrix-convert: p.ppf is for another file: it expects 9 bytes; game.bin has 8 bytes\n",
       ""},
      {"a record cut short",
       {"--apply", "NEW", "p.ppf", "game.bin"},
       Head1() + Record(1, "bc").substr(0, 6),
       kFile,
       1,
       "zembrix-convert: p.ppf is damaged: a record runs past the patch's end at byte 56\n",
       ""},
      {"a record past the end: no script",
       {"-o", "OUT", "p.ppf", "game.bin"},
       Head1() + Le32(10) + Bytes({0, 'z', 3}),
       kFile,
       1,
       "zembrix-convert: p.ppf would make game.bin 13 bytes long instead of 8: a patch script cannot change the "
       "size of a file\n"
       "zembrix-convert: note: zembrix-convert --apply NEW p.ppf game.bin writes the file it makes, of 13 bytes\n",
       ""},
      {"a record past the end: the file grown, the gap zero-filled, a run of 1.0",
       {"--apply", "NEW", "p.ppf", "game.bin"},
       Head1() + Le32(10) + Bytes({0, 'z', 3}),
       kFile,
       0,
       "zembrix-convert: note: p.ppf checks nothing of game.bin: it cannot tell whether game.bin is the file it is "
       "for; compare NEW with the checksum the patch's author gives\n",
       kFile + std::string(2, '\0') + "zzz"},
  };
  for (const auto& c : cases) {
    // A new directory for each row keeps the OUT or NEW of one row from being taken for the output
    // of the next.
    ScratchDir dir;
    dir.write("p.ppf", c.patch);
    dir.write("game.bin", c.file);
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    // Skips a leading --reverse to reach the mode option: {"--reverse", "-o", ...} looks at index
    // 1, finds "-o" and gives OUT. The reference is bound to a temporary string, which lives as
    // long as the reference does.
    const std::string& made = c.args[c.args[0] == "--reverse" ? 1 : 0] == "--apply" ? "NEW" : "OUT";
    // Checks both directions: a successful run must write its file and a refused one must leave
    // none. An empty expected text means "no file", so this table cannot describe a run that
    // writes an empty file.
    EXPECT_EQ(dir.exists(made), !c.written.empty()) << c.what;
    if (!c.written.empty()) {
      EXPECT_EQ(dir.read(made), c.written) << c.what;
    }
    // Holds for --apply and --reverse too: the result goes to the named output, and the input file
    // keeps its bytes.
    EXPECT_EQ(dir.read("game.bin"), c.file) << c.what;
  }
}

// Shows that the facts line comes before a refusal as well as before a success, and that the two
// texts of a patch are joined into one description with a line feed between them, while the CR LF
// inside the FILE_ID.DIZ text is kept.
TEST(ConvertPpf, TheFactsLineGivesTheDescriptionAndTheFileIdDizText) {
  ScratchDir dir;
  dir.write("p.ppf", kUndo);
  dir.write("game.bin", kPatched);
  // The file is the patched one and --reverse is not given, so the run fails, yet the facts still
  // report patchedAlready, and reversible because the patch has undo data.
  RunResult r = Convert(dir, {"--facts", "-o", "OUT", "p.ppf", "game.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(FactsWithoutSums(r.err),
            "zembrix-convert: facts: {\"format\":\"PPF\",\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":"
            "{\"size\":8,\"crc\":null},\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":true,"
            "\"reversible\":true,\"refused\":null,\"makes\":null,\"unchecked\":true,\"names\":null,\"title\":null,"
            "\"author\":null,\"description\":"
            "\"Demo\\u000aLine one\\u000d\\u000aLine two\",\"checksums\":null}\n"
            "zembrix-convert: game.bin looks patched already: it is the file p.ppf makes\n"
            "zembrix-convert: note: --reverse turns game.bin back into the file p.ppf was made from\n");
  // Replaces the patch by one without undo data that writes "a" at offset 0, where game.bin holds
  // "A". The file is therefore not patched already, the run succeeds, and reversible turns false.
  dir.write("p.ppf", Head1() + Record(0, "a"));
  r = Convert(dir, {"--facts", "-o", "OUT", "p.ppf", "game.bin"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Takes only the text before the first line feed, so whatever notes follow the facts line have
  // no part in this comparison.
  EXPECT_EQ(FactsWithoutSums(r.err.substr(0, r.err.find('\n'))),
            "zembrix-convert: facts: {\"format\":\"PPF\",\"patchCrc\":null,\"source\":null,\"target\":null,\"file\":"
            "{\"size\":8,\"crc\":null},\"backwards\":false,\"header\":null,\"order\":null,\"patchedAlready\":false,"
            "\"reversible\":false,\"refused\":null,\"makes\":null,\"unchecked\":true,\"names\":null,\"title\":null,"
            "\"author\":null,\"description\":"
            "\"One\",\"checksums\":null}");
}

TEST(ConvertPpf, APatchCutOrFlippedIsRefusedWithOneLineAndNothingWritten) {
  // A cut between records is a whole patch of fewer records: it makes the file, and a bit flipped
  // in a byte of a record's data or in an offset that stays in reach may too.
  const std::vector<size_t> between = {60, 73, 84};
  // The patch is laid out as head to byte 60, first record to 73, second to 84, then the
  // FILE_ID.DIZ block. These sums are the values in the list above, so a change to kUndo means
  // working them out again.
  const std::string patch = kUndo;
  // Tries each length from 0 to one byte short of the whole patch. A cut at 60 leaves a head
  // without records, which is still accepted; a cut inside the FILE_ID.DIZ block is refused
  // although the records before it are complete.
  for (size_t cut = 0; cut < patch.size(); ++cut) {
    ScratchDir dir;
    dir.write("p.ppf", patch.substr(0, cut));
    dir.write("game.bin", kFile);
    RunResult r = Convert(dir, {"--apply", "NEW", "p.ppf", "game.bin"});
    bool whole = std::find(between.begin(), between.end(), cut) != between.end();
    EXPECT_EQ(r.status, whole ? 0 : 1) << cut << ": " << r.err;
    // A whole patch writes NEW and may print notes, so the checks below fit refusals only.
    if (whole) continue;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << cut << ": " << r.err;
    EXPECT_FALSE(dir.exists("NEW")) << cut;
    // Comparing the full listing also catches a temporary or partial file left under some other
    // name, which the check of NEW alone would miss.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"game.bin", "p.ppf"})) << cut;
  }
  // Flipping a bit of the head's version, encoding or flags, or of a record's length, is told.
  for (size_t at : {3u, 4u, 5u, 56u, 57u, 68u, 81u}) {
    std::string flipped = patch;
    // Bytes 3 and 4 are the version digits, 5 the encoding, 56 and 57 head flags, 68 and 81 the
    // lengths of the two records (60 + 8 and 73 + 8). At 68 the length 2 becomes 66, and a record
    // with 66 bytes of data and as many of undo would run far past the patch's end.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x40);
    ScratchDir dir;
    dir.write("p.ppf", flipped);
    dir.write("game.bin", kFile);
    RunResult r = Convert(dir, {"--apply", "NEW", "p.ppf", "game.bin"});
    EXPECT_EQ(r.status, 1) << at << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << at << ": " << r.err;
    EXPECT_FALSE(dir.exists("NEW")) << at;
  }
}

// Makes a patch with zembrix-diff, checks its bytes, applies it both ways, then makes one from a
// script with zembrix-convert. The last part asks for a patch that would shrink the file.
TEST(ConvertPpf, ZembrixDiffAndConvertWritePpf3WithUndoData) {
  ScratchDir dir;
  // The size matters: the block that the patch copies runs from 0x9320 to 0x971F, so a file of
  // 0x9800 bytes contains it completely.
  const std::string old = PatternBytes(0x9800, 3);
  std::string now = old;
  now[0x10] = static_cast<char>(now[0x10] ^ 0x55);
  // This change lies inside the copied block, unlike the one at 0x10. Without it new.bin would
  // hold the same 1024 bytes as old.bin and the patch for grown.bin could not tell them apart.
  now[0x9400] = static_cast<char>(now[0x9400] ^ 0x01);
  std::string grown = now + "TAIL";
  dir.write("old.bin", old);
  dir.write("new.bin", now);
  dir.write("grown.bin", grown);
  // Both pairs deduce to a const char* and a string, although the names differ in length, which
  // the braced list needs. Each round overwrites the p.ppf, made.bin and back.bin of the round
  // before.
  for (const auto& [name, bytes] : {std::pair{"new.bin", now}, std::pair{"grown.bin", grown}}) {
    RunResult made = RunProgram(kDiff, dir.path(), {.args = {"--to", "ppf", "-o", "p.ppf", "old.bin", name}});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    std::string patch = dir.read("p.ppf");
    // Version 3.0, the name of NEW as its description, a BIN image's 1024 bytes copied, undo data.
    EXPECT_EQ(patch.substr(0, 60), "PPF30" + Bytes({2}) + Description(name) + Bytes({0, 1, 1, 0}));
    // The copy comes from OLD, the file to be patched, and not from NEW. It ends at 60 + 1024 =
    // 1084, where the records begin.
    EXPECT_EQ(patch.substr(60, 1024), old.substr(0x9320, 1024));
    RunResult applied = Convert(dir, {"--apply", "made.bin", "p.ppf", "old.bin"});
    EXPECT_EQ(applied.status, 0) << applied.err;
    // Comparing inside EXPECT_TRUE makes a failure print the name instead of two files of some 38
    // KB.
    EXPECT_TRUE(dir.read("made.bin") == bytes) << name;
    // The copy of OLD's 1024 bytes tells another file; the undo data turns NEW back.
    RunResult other = Convert(dir, {"--apply", "made.bin", "p.ppf", "new.bin"});
    // The conversion to a string is needed because name is a char pointer, and comparing it with
    // the literal directly would compare addresses. With the first patch new.bin is the result
    // itself; with the second it lacks "TAIL", so it is no result, and its changed byte at 0x9400
    // breaks the copy check.
    if (std::string(name) == "new.bin") {
      EXPECT_EQ(other.status, 1);
      EXPECT_EQ(other.err,
                "zembrix-convert: new.bin looks patched already: it is the file p.ppf makes\n"
                "zembrix-convert: note: --reverse turns new.bin back into the file p.ppf was made from\n");
    } else {
      EXPECT_EQ(other.err,
                "zembrix-convert: p.ppf is for another file: its copy of the 1024 bytes at offset 9320 is not what "
                "new.bin holds there\n");
    }
    RunResult back = Convert(dir, {"--reverse", "--apply", "back.bin", "p.ppf", name});
    EXPECT_EQ(back.status, 0) << back.err;
    // Turning back does not shorten the file: for grown.bin the four bytes past OLD's end come
    // back as zeros and the size stays 38916. For new.bin the difference is 0 and the result must
    // equal OLD exactly.
    EXPECT_TRUE(dir.read("back.bin") == old + std::string(bytes.size() - old.size(), '\0')) << name;
  }
  // zembrix-convert --to ppf writes the patch of a script's changes, as zembrix-diff does.
  ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"-o", "ZEMBRIX.PAT", "old.bin", "new.bin"}}).status, 0);
  dir.write("work.bin", old);
  std::string script = dir.read("ZEMBRIX.PAT");
  // The count 16 is the length of "FILENAME=old.bin" and has to follow that text. The replacement
  // changes script in place and hands it on to the write; if the text were not found, replace
  // would throw.
  dir.write("ZEMBRIX.PAT", script.replace(script.find("FILENAME=old.bin"), 16, "FILENAME=work.bin"));
  // No input is named, so the converter takes ZEMBRIX.PAT from the directory and the file from the
  // script's FILENAME, whose name then becomes the description.
  RunResult converted = Convert(dir, {"--to", "ppf", "-o", "q.ppf"});
  ASSERT_EQ(converted.status, 0) << converted.err;
  std::string patch = dir.read("q.ppf");
  EXPECT_EQ(patch.substr(0, 56), "PPF30" + Bytes({2}) + Description("work.bin"));
  // Comparing everything from 1084 on proves that the two changed bytes give two records with
  // their undo bytes, and that nothing such as a FILE_ID.DIZ block follows them.
  EXPECT_EQ(patch.substr(1084), Record3(0x10, std::string(1, now[0x10]), std::string(1, old[0x10])) +
                                    Record3(0x9400, std::string(1, now[0x9400]), std::string(1, old[0x9400])));
  // A NEW shorter than OLD cannot be made, and nothing is written.
  RunResult shorter = RunProgram(kDiff, dir.path(), {.args = {"--to", "ppf", "-o", "s.ppf", "grown.bin", "old.bin"}});
  EXPECT_EQ(shorter.status, 1);
  EXPECT_EQ(shorter.err,
            "zembrix-diff: PPF patches cannot make a file shorter, and NEW has 38912 bytes where OLD has 38916: IPS, "
            "UPS, BPS, VCDIFF, RUP, APS-N64 and APS-GBA can\n");
  EXPECT_FALSE(dir.exists("s.ppf"));
}

// The two patches change different bytes, so the conflict comes from the copied block alone. The
// test looks at it through --apply, through a merged patch that is refused, and through
// later-wins.
TEST(ConvertPpf, InAChainAPatchMadeForTheFileAsItWasConflictsByItsCopiedBytes) {
  ScratchDir dir;
  const std::string base = PatternBytes(0x9800, 5);
  std::string first = base;
  // 0x9330 lies within the copied block that starts at 0x9320, so applying the first patch spoils
  // the check of the second. The second's own change at 0x10 lies outside it.
  first[0x9330] = static_cast<char>(first[0x9330] ^ 1);
  std::string second = base;
  second[0x10] = static_cast<char>(second[0x10] ^ 2);
  // The expected result of later-wins: the first patch's change survives because the second writes
  // nothing at 0x9330.
  std::string both = first;
  both[0x10] = second[0x10];
  dir.write("base.bin", base);
  dir.write("first.bin", first);
  dir.write("second.bin", second);
  for (const auto& [patch, made] : {std::pair{"a.ppf", "first.bin"}, std::pair{"b.ppf", "second.bin"}}) {
    ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--to", "ppf", "-o", patch, "base.bin", made}}).status, 0);
  }
  // Both are made for base.bin: the second's copy of 1024 bytes at 9320 is not what the first made.
  RunResult applied = Convert(dir, {"--apply", "NEW", "a.ppf", "b.ppf", "base.bin"});
  EXPECT_EQ(applied.status, 1);
  EXPECT_EQ(applied.err,
            "zembrix-convert: patch 2 of 2: b.ppf is for another file: its copy of the 1024 bytes at offset 9320 is "
            "not what the file patch 1 (a.ppf) made holds there\n");
  EXPECT_FALSE(dir.exists("NEW"));
  // Kept apart from the summary that follows it in the expected output: this line names the one
  // conflict, and the summary counts it.
  const std::string conflict =
      "zembrix-diff: conflict: patch 2 (b.ppf) is made for base.bin as it was, not for the file patch 1 (a.ppf) "
      "made\n";
  RunResult refused =
      RunProgram(kDiff, dir.path(), {.args = {"--to", "bps", "--chain", "-o", "ab.bps", "a.ppf", "b.ppf", "base.bin"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, conflict +
                             "zembrix-diff: the chain's patches conflict (1 in all): no patch is written; with "
                             "--chain-conflicts later-wins the later patch's bytes stand\n");
  EXPECT_FALSE(dir.exists("ab.bps"));
  // The later patch's bytes stand: its records are applied without the check of its copy.
  RunResult won = RunProgram(kDiff, dir.path(),
                             {.args = {"--to", "bps", "--chain", "--chain-conflicts", "later-wins", "-o", "ab.bps",
                                       "a.ppf", "b.ppf", "base.bin"}});
  EXPECT_EQ(won.status, 0) << won.err;
  // The merged BPS patch is applied to base.bin itself, which shows that one patch now does the
  // work of both.
  ASSERT_EQ(Convert(dir, {"--apply", "both.bin", "ab.bps", "base.bin"}).status, 0);
  EXPECT_TRUE(dir.read("both.bin") == both);
}
