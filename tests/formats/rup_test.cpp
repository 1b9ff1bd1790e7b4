// RUP: hand-made patches of a few bytes built from the format's facts (its header, its files with
// their sizes, MD5s and overflow, its XOR records), applied forwards and backwards, the file read
// for among several, another file and one patched already, every kind of damage with its exact
// message, a cut at every byte, every bit flipped, and the maker's patches read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"
#include "support/rup_bytes.h"
#include "support/scratch_dir.h"

namespace {

// Builds RUP patches from their commands, applies them in both directions and compares files,
// facts and exact messages. Made is the path for whole files: it runs MakeFile into a scratch
// file, commits it and reads it back, or hands on the problem. ApplyPatch is the other path,
// giving a list of byte changes, and damage must read the same on both. A patch holds the sizes
// and MD5s of each file before and after, and the MD5 of the file given decides which entry is
// used. The last test applies what MakePatch wrote.
const PatchNames kNames = {"P", "F"};

// The file the patch makes of `file` (backwards where asked): empty, or the problem.
std::string Made(const std::string& patch, const std::string& file, std::string& made, bool backwards = false,
                 PatchFacts* facts = nullptr) {
  ScratchDir dir;
  OutputStream out;
  if (OpenOutput(dir.at("made"), out) != 0) return "cannot write";
  PatchFacts own;
  // Callers that pass no facts still need somewhere for MakeFile to write them.
  PatchFacts& read = facts != nullptr ? *facts : own;
  std::string problem = MakeFile(Span(patch), Whole(file), {"P", "F", backwards}, read, out);
  // On a problem the unfinished output is dropped and `made` keeps its former value, so a test
  // must look at the returned text first.
  if (!problem.empty()) {
    AbandonOutput(out);
    return problem;
  }
  // The output is committed before it is read back, and `made` is set only when both the making
  // and the commit succeed.
  if (CommitOutput(out) != 0) return "cannot commit";
  made = dir.read("made");
  return {};
}

}  // namespace

TEST(Rup, HandMadePatchesApplyBothWays) {
  struct Case {
    const char* what;
    std::string source;
    std::string target;
  };
  const Case cases[] = {
      {"same size", "ABCDEFGH", "ABxyEFGz"}, {"grown", "ABCD", "AbCDEFGH"}, {"shrunk", "ABCDEFGH", "AxCD"},
      {"from 0 bytes", "", "xyz"},           {"to 0 bytes", "abc", ""},     {"unchanged", "ABCDEFGH", "ABCDEFGH"},
  };
  for (const Case& c : cases) {
    std::string patch = Rup(c.source, c.target);
    std::string made;
    PatchFacts facts;
    ASSERT_EQ(Made(patch, c.source, made, false, &facts), "") << c.what;
    EXPECT_EQ(made, c.target) << c.what;
    EXPECT_EQ(facts.format, PatchFormat::rup) << c.what;
    EXPECT_EQ(facts.rup.files, 1u) << c.what;
    EXPECT_FALSE(facts.backwards) << c.what;
    // The same patch serves both directions: XOR undoes itself, and the overflow holds the bytes
    // that only the longer file has.
    ASSERT_EQ(Made(patch, c.target, made, true, &facts), "") << c.what;
    EXPECT_EQ(made, c.source) << c.what << ", backwards";
    EXPECT_TRUE(facts.backwards) << c.what;
    // ApplyPatch lists changed bytes and refuses a change of size, so pairs of unequal length stop
    // here.
    if (c.source.size() != c.target.size()) continue;
    // A script where the size stays.
    std::vector<ByteChange> changes;
    ASSERT_EQ(ApplyPatch(Span(patch), Whole(c.source), kNames, facts, changes), "") << c.what;
    std::string changed = c.source;
    for (const ByteChange& change : changes) changed[change.offset] = static_cast<char>(change.now);
    EXPECT_EQ(changed, c.target) << c.what;
  }
}

TEST(Rup, ASizeChangeIsNoScript) {
  std::vector<ByteChange> changes;
  PatchFacts facts;
  EXPECT_EQ(ApplyPatch(Span(Rup("ABCD", "ABCDEF")), Whole("ABCD"), kNames, facts, changes),
            "P would make F 6 bytes long instead of 4: a patch script cannot change the size of a file");
  EXPECT_TRUE(changes.empty());
}

TEST(Rup, OfSeveralFilesTheOneWithTheFilesMd5IsRead) {
  std::string other = "something else";
  // c.bin has no XOR record: its first four bytes are the same on both sides, and the overflow
  // alone holds 5678. The end command is added as a string of one char because a literal "\0"
  // would add nothing.
  std::string patch = RupHeader() + FileCommand(other, "ELSE", "a.bin") + Records(other, "ELSE") +
                      FileCommand("ABCDEFGH", "ABCDxFGH", "game.bin") + Records("ABCDEFGH", "ABCDxFGH") +
                      FileCommand("12345678", "1234", "c.bin") + std::string(1, '\0');
  std::string made;
  PatchFacts facts;
  ASSERT_EQ(Made(patch, "ABCDEFGH", made, false, &facts), "");
  EXPECT_EQ(made, "ABCDxFGH");
  EXPECT_EQ(facts.rup.files, 3u);
  EXPECT_EQ(facts.rup.chosenIndex, 1u);
  EXPECT_EQ(facts.rup.name, "game.bin");
  EXPECT_EQ(facts.rup.otherNames, "a.bin, c.bin");
  // Backwards, the file is matched against the MD5s of the results, so 1234 picks c.bin and its
  // overflow brings back 5678.
  ASSERT_EQ(Made(patch, "1234", made, true, &facts), "");
  EXPECT_EQ(made, "12345678");
  EXPECT_EQ(facts.rup.name, "c.bin");
  // With several files in the patch, the refusal gives their number instead of one expected size
  // and MD5.
  EXPECT_EQ(Made(patch, "ABCDEFGX", made),
            "P is for 3 files, and F (8 bytes with MD5 " + Md5Hex("ABCDEFGX") + ") is none of them");
  EXPECT_EQ(Made(patch, "ABCDEFGX", made, true),
            "P makes 3 files, and F (8 bytes with MD5 " + Md5Hex("ABCDEFGX") + ") is none of them");
}

TEST(Rup, AnotherFileAndOnePatchedAlreadyAreTold) {
  std::string patch = Rup("ABCDEFGH", "ABxyEFGH");
  std::string made;
  PatchFacts facts;
  EXPECT_EQ(Made(patch, "ABCDEFGX", made, false, &facts), "P is for another file: it expects 8 bytes with MD5 " +
                                                              Md5Hex("ABCDEFGH") + "; F has 8 bytes with MD5 " +
                                                              Md5Hex("ABCDEFGX"));
  EXPECT_TRUE(facts.finding.misfit());
  EXPECT_FALSE(facts.rup.fileIsTarget);
  // The same size but another MD5, and the same MD5's bytes at another size, are another file.
  EXPECT_EQ(Made(patch, "ABCDEFGHI", made).substr(0, 26), "P is for another file: it ");
  // The file the patch makes: patched already, which --reverse turns back.
  EXPECT_EQ(Made(patch, "ABxyEFGH", made, false, &facts), "P is for another file: it expects 8 bytes with MD5 " +
                                                              Md5Hex("ABCDEFGH") + "; F has 8 bytes with MD5 " +
                                                              Md5Hex("ABxyEFGH"));
  EXPECT_TRUE(facts.rup.fileIsTarget);
  // MakesFile is given the facts that the Made call just above filled in, so that call must come
  // first.
  EXPECT_TRUE(MakesFile(Span(patch), Whole("ABxyEFGH"), facts));
  EXPECT_TRUE(FormatRow(PatchFormat::rup).reversible);
  // --reverse given the file the patch is for.
  EXPECT_EQ(Made(patch, "ABCDEFGH", made, true, &facts), "P makes another file: 8 bytes with MD5 " +
                                                             Md5Hex("ABxyEFGH") + "; F has 8 bytes with MD5 " +
                                                             Md5Hex("ABCDEFGH"));
  EXPECT_TRUE(facts.rup.fileIsSource);
}

TEST(Rup, EveryKindOfDamageIsNamedWithItsByte) {
  const std::string file = "ABCDEFGH";
  const std::string head = RupHeader() + FileCommand(file, "ABxyEFGH");
  // The byte where the first XOR record goes, right after the only file command.
  const size_t records = head.size();
  // The file command promises the MD5 of ABxyEFGz while the records make ABxyEFGH, so only a check
  // of the finished result can catch it.
  std::string promisesOther = RupHeader() + FileCommand(file, "ABxyEFGz") + Records(file, "ABxyEFGH") + '\0';
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  // A number is a length byte and that many value bytes, 0 being a lone zero length, so the record
  // for xy at 2 takes 1 + 2 + 2 + 2 = 7 bytes. A file command here has 1 + 1 + 1 + 2 + 2 + 32 = 39
  // bytes before its overflow mark, and the overflow's length follows at 40. Shrinking from 8 to 4
  // needs the mark M and 4 bytes. The record at 7 of length 2 would end at 9, past the 8 bytes
  // shared.
  const Case cases[] = {
      {"a header cut short", RupHeader().substr(0, 1000), "P is damaged: it is too short at byte 1000"},
      {"no end command", head + Records(file, "ABxyEFGH"),
       "P is damaged: it ends before its end command at byte " + std::to_string(records + 7)},
      {"no file", RupHeader() + '\0', "P is damaged: it names no file at byte 2048"},
      {"an unknown command", RupHeader() + "\x03",
       "P is damaged: it has a command that is none of 0, 1 and 2 at byte 2048"},
      {"a record first", RupHeader() + "\x02" + Num(0) + Num(1) + "x" + '\0',
       "P is damaged: an XOR record comes before the first file at byte 2048"},
      {"a record past the part both have", head + "\x02" + Num(7) + Num(2) + "xy" + '\0',
       "P is damaged: an XOR record reaches past the part both files have at byte " + std::to_string(records)},
      {"records overlapping", head + "\x02" + Num(2) + Num(2) + "xy" + "\x02" + Num(3) + Num(1) + "z" + '\0',
       "P is damaged: an XOR record begins before the end of the one before it at byte " + std::to_string(records + 7)},
      {"a record's bytes past the patch's end", head + "\x02" + Num(2) + Num(4) + "xy",
       "P is damaged: a record runs past the patch's end at byte " + std::to_string(records)},
      {"an overflow marked A for a shrinking file",
       RupHeader() + "\x01" + Num(0) + '\0' + Num(8) + Num(4) + Md5Bytes(file) + Md5Bytes("ABCD") + "A" + Num(4) +
           Masked("EFGH") + '\0',
       "P is damaged: a file's overflow is marked neither M nor A as its sizes need at byte " +
           std::to_string(2048 + 39)},
      {"an overflow of another length",
       RupHeader() + "\x01" + Num(0) + '\0' + Num(8) + Num(4) + Md5Bytes(file) + Md5Bytes("ABCD") + "M" + Num(3) +
           Masked("EFG") + '\0',
       "P is damaged: a file's overflow is not the difference of its sizes at byte " + std::to_string(2048 + 40)},
      {"a number ending inside", RupHeader() + "\x01" + Num(0) + '\0' + "\x04\x08",
       "P is damaged: it ends inside a number at byte 2051"},
      {"a number past 64 bits", RupHeader() + "\x01" + Num(0) + '\0' + "\x09" + std::string(8, '\0') + "\x01",
       "P is damaged: a number does not fit in 64 bits at byte 2051"},
      {"another result", promisesOther,
       "P is damaged: the file it makes has MD5 " + Md5Hex("ABxyEFGH") + ", not the " + Md5Hex("ABxyEFGz") +
           " it promises at byte 2048"},
  };
  for (const Case& c : cases) {
    std::string made;
    EXPECT_EQ(Made(c.patch, file, made), c.problem) << c.what;
    PatchFacts facts;
    std::vector<ByteChange> changes;
    // The list of changes goes through the same checks, the MD5 of the result included, so the
    // message may not differ.
    EXPECT_EQ(ApplyPatch(Span(c.patch), Whole(file), kNames, facts, changes), c.problem) << c.what;
  }
}

TEST(Rup, ACutAtEveryByteAndEveryBitFlippedIsRefused) {
  const std::string file = "ABCDEFGHIJ";
  // The target is two bytes longer, so the patch has an overflow as well as an XOR record to
  // damage.
  const std::string patch = Rup(file, "AxCDEFGHIJKL");
  std::string made;
  // The undamaged patch must work, or the refusals below would prove nothing.
  ASSERT_EQ(Made(patch, file, made), "");
  for (size_t cut = 0; cut < patch.size(); ++cut) {
    PatchFacts facts;
    std::vector<ByteChange> changes;
    std::string problem = ApplyPatch(Span(patch.substr(0, cut)), Whole(file), kNames, facts, changes);
    EXPECT_NE(problem, "") << "cut at " << cut;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << "cut at " << cut;
  }
  // Past the header's text fields every byte counts but the file's kind (at 2050): a file is
  // taken as it is, its MD5 telling whether it is the one.
  for (size_t at = 2048; at < patch.size(); ++at) {
    if (at == 2050) continue;
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = patch;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      // A flip in a record's data byte leaves a patch that can still be read, and the MD5 of the
      // result refuses it.
      EXPECT_NE(Made(flipped, file, made), "") << "bit " << bit << " of byte " << at;
    }
  }
}

TEST(Rup, TheMakersPatchesReadBackAndUndo) {
  struct Case {
    const char* what;
    std::string old;
    std::string now;
  };
  std::string large = PatternBytes(300000, 4);
  std::string changed = large;
  // XOR with 0x5A changes a byte whatever its value. The step of 997 gives single changes far
  // apart, at 0, 997, 1994 and so on.
  for (size_t i = 0; i < changed.size(); i += 997) changed[i] = static_cast<char>(changed[i] ^ 0x5A);
  // Four more changes, at 1000, 1003, 1006 and 1009, stand close together with two equal bytes
  // between them, so the maker meets short gaps too.
  for (size_t i = 1000; i < 1012; i += 3) changed[i] = static_cast<char>(changed[i] ^ 1);
  const Case cases[] = {
      {"same size", "ABCDEFGH", "ABxyEFGz"},
      {"grown", "ABCD", "ABCDEFGH"},
      {"shrunk", "ABCDEFGH", "AxCD"},
      {"from 0 bytes", "", "xyz"},
      {"to 0 bytes", "abc", ""},
      {"both 0 bytes", "", ""},
      {"many changes", large, changed},
      {"all changed", large, Masked(large)},
  };
  for (const Case& c : cases) {
    std::string patch;
    ASSERT_EQ(MakePatch(PatchFormat::rup, Whole(c.old), {Span(c.now), nullptr, {}, nullptr}, {}, kNames, patch), "")
        << c.what;
    EXPECT_EQ(patch.substr(0, 7), std::string("NINJA2") + '\x01') << c.what;
    std::string made;
    ASSERT_EQ(Made(patch, c.old, made), "") << c.what;
    EXPECT_EQ(made, c.now) << c.what;
    ASSERT_EQ(Made(patch, c.now, made, true), "") << c.what;
    EXPECT_EQ(made, c.old) << c.what;
  }
}
