// PPF patches of versions 1.0, 2.0 and 3.0, written byte by byte here from the format's facts:
// what they make (runs, records past the end, overlaps, 64-bit offsets), the checks that tell
// another file, the file patched already, undo data turned back, every kind of damage with its
// byte, the FILE_ID.DIZ text and description as facts, and the writer's patches read back both
// here by hand and by the program's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "io/stream_files.h"
#include "support/applied.h"
#include "support/in_memory.h"
#include "support/maker_pairs.h"
#include "support/patch_bytes.h"

namespace {

// Only the writer's tests hand these to MakePatch. The appliers build the same two names
// themselves, so a problem of theirs that speaks of P means the patch and F the file.
const PatchNames kNames{"P", "F"};

// The field is 50 bytes wide, bytes 6 to 55 of each head, so the next field begins at byte 56. The
// text may have at most 50 bytes: a longer one would make the count of spaces wrap round to a huge
// number.
std::string Description(const std::string& text) { return text + std::string(50 - text.size(), ' '); }

// The low half comes first and the cast cuts the high half off it: 1 << 32 becomes four bytes of
// 0, then 1, 0, 0, 0.
std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

// The heads of the three versions: 2.0 names the file's size and copies its 1024 bytes at 9320;
// 3.0 names the image type, whether it copies them, and whether it carries undo data.
std::string Head1(const std::string& text = "") { return "PPF10" + Bytes({0}) + Description(text); }
// With a full block the head is 56 + 4 + 1024 = 1084 bytes, which is where the first record
// begins. The block is written as given, whatever its length, so a shorter one makes a head that
// is cut.
std::string Head2(uint32_t size, const std::string& block) {
  return "PPF20" + Bytes({1}) + Description("") + Le32(size) + block;
}
// The byte that says whether there is a copy follows from the block: an empty one gives 0 and a
// head of 60 bytes, a full one gives 1 and a head of 1084.
std::string Head3(bool undo, const std::string& block = "", int image = 0) {
  return "PPF30" + Bytes({2}) + Description("") + Bytes({image, block.empty() ? 0 : 1, undo ? 1 : 0, 0}) + block;
}
// Records: the offset (4 bytes, or 8 in 3.0), the length, the bytes and in 3.0 perhaps the old ones.
std::string Record(uint32_t offset, const std::string& data) {
  // The length is a single byte, so the data must have 1 to 255 bytes. Empty data would write a
  // length of 0, which in 1.0 begins a run: a value and a count follow in place of the bytes.
  return Le32(offset) + static_cast<char>(data.size()) + data;
}
// Under a head made with undo set, the undo data must be as long as the data, since the one length
// byte stands for both. Nothing here checks that, and a mismatch would shift each record after it.
std::string Record3(uint64_t offset, const std::string& data, const std::string& undo = "") {
  return Le64(offset) + static_cast<char>(data.size()) + data + undo;
}
// The FILE_ID.DIZ text at the end, its length in 4 bytes (2.0) or 2 (3.0).
std::string Diz(const std::string& text, int lengthBytes) {
  // Le32 puts the low byte first, so its first 2 bytes are the same number in 2 bytes, as long as
  // the text is shorter than 65536.
  std::string length = Le32(static_cast<uint32_t>(text.size())).substr(0, lengthBytes);
  return "@BEGIN_FILE_ID.DIZ" + text + "@END_FILE_ID.DIZ" + length;
}

// As a script's changes.
Applied Apply(const std::string& patch, const std::string& file, bool reverse = false) {
  // A script cannot change a file's size, so a patch that grows the file comes back from here with
  // a problem; such patches go through Made.
  return ApplyToBytes(patch, file, {"P", "F", reverse});
}

// As a new file (--apply), of any size.
Applied Made(const std::string& patch, const std::string& file, bool reverse = false) {
  // MakeFile fills the facts and the held output as it runs, so the result is taken from the
  // buffer after the call. It is taken even when there is a problem, so look at the problem first.
  Applied applied;
  OutputStream out;
  OpenHeldOutput(out);
  applied.problem = MakeFile(Span(patch), Whole(file), {"P", "F", reverse}, applied.facts, out);
  applied.result = out.buffer;
  return applied;
}

// 0x9720 bytes, each its offset's low byte XORed with its next-to-lowest, so that the copies of
// 1024 bytes at 9320 and at 80A0 differ.
std::string Image(size_t size = 0x9720) {
  // The default size is 0x9320 + 0x400, so the copy at 9320 ends exactly at the image's end. The
  // byte at 9320 is 20 ^ 93 = B3 and the one at 80A0 is A0 ^ 80 = 20, so a copy from the wrong
  // place shows at its first byte.
  std::string image(size, '\0');
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i ^ (i >> 8));
  return image;
}

// A PPF patch applied as the format's facts say, apart from the program's reader: the version,
// the head, the records to the end (or to a FILE_ID.DIZ text), undo data skipped; false where a
// record runs past the end.
bool PpfByHand(const std::string& patch, const std::string& old, std::string& made) {
  // For whole patches without a FILE_ID.DIZ text: the loop below takes each byte up to the patch's
  // end as part of a record. The runs of 1.0 are not expanded either; their length of 0 gives
  // false.
  if (patch.size() < 56 || patch.compare(0, 3, "PPF") != 0) return false;
  int version = patch[3] - '0';
  // The first record comes after 56 bytes in 1.0 and after 56 + 4 + 1024 = 1084 in 2.0. In 3.0 it
  // comes after 56 + 4 = 60, or after 1084 where byte 57 says that a copy follows.
  size_t at = version == 1 ? 56 : version == 2 ? 1084 : patch[57] != 0 ? 1084 : 60;
  bool undo = version == 3 && patch[58] != 0;
  size_t end = patch.size();
  made = old;
  while (at < end) {
    int offsetBytes = version == 3 ? 8 : 4;
    // The offset and the length byte must both be there before either is read.
    if (at + offsetBytes + 1 > end) return false;
    uint64_t offset = 0;
    // Without the cast to unsigned char, a byte of 80 or more could be extended with its sign and
    // set all the bits above it. Widening to 64 bits comes before the shift, which goes up to 56.
    for (int i = 0; i < offsetBytes; ++i) offset |= uint64_t{static_cast<unsigned char>(patch[at + i])} << (8 * i);
    size_t length = static_cast<unsigned char>(patch[at + offsetBytes]);
    at += offsetBytes + 1;
    // With undo data a record holds its bytes twice, new and then old: 2 changed bytes take 8 + 1
    // + 2 + 2 = 13 bytes of the patch.
    if (length == 0 || at + length * (undo ? 2 : 1) > end) return false;
    // This has to come before the replace, which throws when the offset lies past the string's
    // end. It only ever grows the file, and the gap up to the record becomes zeros.
    if (made.size() < offset + length) made.resize(offset + length, '\0');
    made.replace(offset, length, patch, at, length);
    // Steps over the old bytes too, so that the next turn begins at a record's offset and not
    // inside undo data.
    at += length * (undo ? 2 : 1);
  }
  return true;
}

}  // namespace

TEST(Ppf, HandMadePatchesOfEveryVersionMakeTheirFiles) {
  const std::string file = "ABCDEFGH";
  const std::string image = Image();
  std::string imagePatched = image;
  imagePatched.replace(2, 2, "xy");
  // The image, a gap of 6 bytes that no record writes, then the 2 bytes of the record at size + 6.
  // The gap must come out as zeros.
  std::string imageGrown = image + std::string(6, '\0') + "zz";
  imageGrown.replace(0, 1, "q");
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string result;
  };
  // Later records win byte by byte. In the case of records out of order, ABCDEFGH becomes
  // ABCDEuvw, then Aabcdevw as the second record takes byte 5 from the first, then AabZdevw.
  const Case cases[] = {
      {"1.0: records of bytes", Head1() + Record(1, "xy") + Record(6, "z"), file, "AxyDEFzH"},
      {"1.0: a record of length 0 is a run of a value", Head1() + Le32(2) + Bytes({0, 'r', 4}), file, "ABrrrrGH"},
      {"1.0: a later record wins where they overlap", Head1() + Record(0, "123") + Record(1, "9"), file, "193DEFGH"},
      {"1.0: records out of order, overlapping", Head1() + Record(5, "uvw") + Record(1, "abcde") + Record(3, "Z"), file,
       "AabZdevw"},
      {"1.0: a later record over two before it, and one that ends where another begins",
       Head1() + Record(0, "aaaa") + Record(6, "bb") + Record(2, "cccc") + Record(1, "d"), file, "adccccbb"},
      {"1.0: a later record inside an earlier one", Head1() + Record(0, "xxxxxxxx") + Record(3, "y"), file, "xxxyxxxx"},
      {"1.0: past the end, the gap zero-filled", Head1() + Record(10, "KL"), file, file + std::string(2, '\0') + "KL"},
      {"2.0: the size and the 1024 bytes copied are those of the file",
       Head2(0x9720, image.substr(0x9320, 1024)) + Record(2, "xy"), image, imagePatched},
      {"2.0: with a FILE_ID.DIZ text", Head2(8, std::string(1024, '\0')) + Record(0, "Q") + Diz("hi\r\nthere", 4), file,
       "QBCDEFGH"},
      {"3.0 without a copy, without undo data", Head3(false) + Record3(7, "!"), file, "ABCDEFG!"},
      {"3.0 with undo data", Head3(true) + Record3(1, "bc", "BC"), file, "AbcDEFGH"},
      {"3.0 of a BIN image, grown",
       Head3(true, image.substr(0x9320, 1024)) + Record3(0, "q", std::string(1, '\0')) +
           Record3(image.size() + 6, "zz", std::string(2, '\0')),
       image, imageGrown},
      {"3.0 of a GI image: the copy comes from 80A0", Head3(false, image.substr(0x80A0, 1024), 1) + Record3(2, "xy"),
       image, imagePatched},
      {"3.0 with a FILE_ID.DIZ text", Head3(false) + Record3(3, "d") + Diz("text", 2), file, "ABCdEFGH"},
      {"3.0: an empty file grown", Head3(true) + Record3(0, "new", std::string(3, '\0')), "", "new"},
      {"a patch of no records changes nothing", Head3(false), file, file},
  };
  // Each patch is made into a new file, and where they can take it, it also goes through the
  // reader by hand and through a script, which must give the same bytes.
  for (const auto& c : cases) {
    Applied made = Made(c.patch, c.file);
    EXPECT_EQ(made.problem, "") << c.what;
    EXPECT_TRUE(made.result == c.result) << c.what;
    EXPECT_EQ(made.facts.format, PatchFormat::ppf) << c.what;
    std::string byHand;
    // PpfByHand would take a FILE_ID.DIZ text for records and a run for damage, so patches with
    // such a text and those of version 1.0 are not given to it.
    if (c.patch.find("@BEGIN") == std::string::npos && c.patch.find(std::string("PPF10")) != 0) {
      EXPECT_TRUE(PpfByHand(c.patch, c.file, byHand) && byHand == c.result) << c.what << ": by hand";
    }
    // Only results of the file's own size can be made by a script as well.
    if (c.result.size() == c.file.size()) {
      Applied applied = Apply(c.patch, c.file);
      EXPECT_EQ(applied.problem, "") << c.what;
      EXPECT_TRUE(applied.result == c.result) << c.what << ": as a script";
    }
  }
}

TEST(Ppf, TheFactsHoldTheVersionTheDescriptionAndTheFileIdDizText) {
  // A 1.0 patch holds neither a size nor a copy of the file's bytes, so nothing tells whether ABC
  // is the right file, and the facts must say that it went unchecked.
  Applied one = Apply(Head1("Title of it") + Record(0, "a"), "ABC");
  EXPECT_EQ(one.facts.ppf.version, 1);
  EXPECT_EQ(one.facts.ppf.description, "Title of it");
  EXPECT_FALSE(one.facts.ppf.dizRead);
  EXPECT_TRUE(one.facts.unchecked.is);
  // NUL-padded as some writers pad it, with the DIZ text in 3.0's 2-byte length.
  std::string head = Head3(true);
  // 10 letters and 40 NULs fill the 50 bytes exactly, so the head keeps its length and the flags
  // stay at bytes 56 to 59. The padding must not show in the description that is read.
  head.replace(6, 50, std::string("Nul padded") + std::string(40, '\0'));
  Applied three = Apply(head + Record3(0, "a", "A") + Diz("line 1\r\nline 2", 2), "ABC");
  EXPECT_EQ(three.problem, "");
  EXPECT_EQ(three.facts.ppf.version, 3);
  EXPECT_EQ(three.facts.ppf.description, "Nul padded");
  EXPECT_TRUE(three.facts.ppf.dizRead);
  EXPECT_EQ(three.facts.ppf.diz, "line 1\r\nline 2");
  EXPECT_TRUE(three.facts.ppf.undo);
  EXPECT_EQ(three.facts.ppf.records, 1u);
  // Undo data is what lets a patch be turned back: the 3.0 patch has it, the 1.0 patch does not.
  EXPECT_TRUE(TurnsBack(three.facts));
  EXPECT_FALSE(TurnsBack(one.facts));
  // The script's head says what the patch checks, and its texts, each line of the DIZ text as
  // a comment of its own.
  EXPECT_EQ(FormatRow(PatchFormat::ppf).describe(three.facts, "F"),
            "; a PPF 3.0 patch that checks nothing of the file: the old bytes below are F's own, so a check of "
            "this script on F cannot show that it is the wrong file\r\n"
            "; its description: Nul padded\r\n"
            "; its FILE_ID.DIZ text:\r\n"
            ";   line 1\r\n"
            ";   line 2\r\n"
            "; 0 of the 1 bytes that the patch writes held that value already\r\n");
  const std::string image = Image();
  // The size and the copy both fit the image, so the script's head tells what was checked instead
  // of warning. 0x9720 is the 38688 bytes it names, and a description of spaces alone adds no
  // line.
  Applied two = Apply(Head2(0x9720, image.substr(0x9320, 1024)) + Record(0, "a"), image);
  EXPECT_EQ(two.problem, "");
  EXPECT_FALSE(two.facts.unchecked.is);
  EXPECT_EQ(FormatRow(PatchFormat::ppf).describe(two.facts, "F"),
            "; the PPF 2.0 patch is for this file as far as it checks it: its size, 38688 bytes, and its 1024 bytes "
            "at offset 9320\r\n");
}

TEST(Ppf, AnotherFileIsRefusedByTheCheckThatTellsIt) {
  const std::string image = Image();
  std::string other = image;
  // The second byte of the copy differs while the size stays the same, so for the 2.0 patch it is
  // the copy that must tell the files apart and not the size.
  other[0x9321] ^= 1;
  // A file shorter than the copy's end is read as zeros past its end.
  const std::string shortFile(0x9400, '\0');
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string problem;
  };
  const Case cases[] = {
      {"2.0: another size", Head2(0x9721, image.substr(0x9320, 1024)) + Record(0, "a"), image,
       "P is for another file: it expects 38689 bytes; F has 38688 bytes"},
      {"2.0: other bytes at 9320", Head2(0x9720, image.substr(0x9320, 1024)) + Record(0, "a"), other,
       "P is for another file: its copy of the 1024 bytes at offset 9320 is not what F holds there"},
      {"3.0 of a BIN image given other bytes",
       Head3(true, image.substr(0x9320, 1024)) + Record3(0, "a", std::string(1, '\0')), other,
       "P is for another file: its copy of the 1024 bytes at offset 9320 is not what F holds there"},
      {"3.0 of a GI image given a BIN copy", Head3(false, image.substr(0x9320, 1024), 1) + Record3(0, "a"), image,
       "P is for another file: its copy of the 1024 bytes at offset 80A0 is not what F holds there"},
      {"a short file, its bytes past the end read as zeros", Head3(false, std::string(1024, 'x')) + Record3(0, "a"),
       shortFile, "P is for another file: its copy of the 1024 bytes at offset 9320 is not what F holds there"},
  };
  for (const auto& c : cases) {
    // Both ways of applying must refuse in the same words, and the finding must be marked as a
    // misfit, not just the text.
    for (bool script : {true, false}) {
      Applied a = script ? Apply(c.patch, c.file) : Made(c.patch, c.file);
      EXPECT_EQ(a.problem, c.problem) << c.what;
      EXPECT_TRUE(a.facts.finding.misfit()) << c.what;
    }
  }
  // Zeros past the end are what a copy of a short file holds there.
  EXPECT_EQ(Apply(Head3(false, std::string(1024, '\0')) + Record3(0, "a"), shortFile).problem, "");
}

TEST(Ppf, AFileThatHoldsEveryByteThePatchWritesIsPatchedAlready) {
  const std::string image = Image();
  // The record rewrites a byte of the copy: the patched image fails the check, but is told as
  // patched first.
  std::string patched = image;
  // Byte 9330 lies inside the copied range, where the image holds 30 ^ 93 = A3, so this one byte
  // both makes the file patched and breaks the match with the copy.
  patched[0x9330] = 'P';
  const std::string copy = image.substr(0x9320, 1024);
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
  };
  // In each case all the bytes that the records write are in the file, a run's repeated value and
  // bytes added past the old end included.
  const Case cases[] = {
      {"1.0", Head1() + Record(1, "BC"), "ABCD"},
      {"1.0, a run", Head1() + Le32(0) + Bytes({0, 'A', 2}), "AAB"},
      {"2.0, its copy rewritten", Head2(0x9720, copy) + Record(0x9330, "P"), patched},
      {"3.0 with undo data, its copy rewritten", Head3(true, copy) + Record3(0x9330, "P", image.substr(0x9330, 1)),
       patched},
      {"past the end, grown already", Head1() + Record(4, "EF"), "ABCDEF"},
  };
  for (const auto& c : cases) {
    for (bool script : {true, false}) {
      Applied a = script ? Apply(c.patch, c.file) : Made(c.patch, c.file);
      EXPECT_EQ(a.problem, "F looks patched already: it is the file P makes") << c.what;
      EXPECT_EQ(a.facts.finding.refusal, Refusal::ppfPatchedAlready) << c.what;
    }
  }
  // Some of its bytes there, or a record of bytes that are the file's own, is no sign.
  EXPECT_EQ(Apply(Head1() + Record(0, "AX"), "ABCD").problem, "");
  // The undo data says that the old byte was A too, so finding A there does not tell the patched
  // file from the old one. A patch without undo data, such as the first case above, has no old
  // bytes to compare.
  EXPECT_EQ(Apply(Head3(true) + Record3(0, "A", "A"), "ABCD").problem, "");
  // D is there, but E would lie past the end of the file, so not all of the patch's bytes are in
  // it.
  EXPECT_EQ(Made(Head1() + Record(3, "DE"), "ABCD").problem, "");
}

TEST(Ppf, UndoDataTurnsThePatchedFileBack) {
  // The patched file must hold the 4 new bytes, bc at 1 and gh at 6, before the old ones are
  // written back over them.
  const std::string patch = Head3(true) + Record3(1, "bc", "BC") + Record3(6, "gh", "GH");
  Applied back = Apply(patch, "AbcDEFgh", true);
  EXPECT_EQ(back.problem, "");
  EXPECT_EQ(back.result, "ABCDEFGH");
  EXPECT_TRUE(back.facts.backwards);
  EXPECT_EQ(FormatRow(PatchFormat::ppf).describe(back.facts, "F"),
            "; the PPF 3.0 patch's bytes are all in this file, so it was applied backwards: the script writes back "
            "the old bytes its undo data holds\r\n");
  // Grown by the patch, the file keeps its size turned back: the patch holds no size to cut it to.
  const std::string grown = Head3(true) + Record3(4, "EF", std::string(2, '\0'));
  Applied kept = Made(grown, "ABCDEF", true);
  EXPECT_EQ(kept.problem, "");
  EXPECT_EQ(kept.result, std::string("ABCD") + std::string(2, '\0'));
  // Records that overlap: each byte gets the undo data of the first record that wrote it.
  const std::string overlapping = Head3(true) + Record3(0, "12", "AB") + Record3(1, "9", "2");
  EXPECT_EQ(Apply(overlapping, "ABCD").result, "19CD");
  EXPECT_EQ(Apply(overlapping, "19CD", true).result, "ABCD");
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string problem;
  };
  // In the last case b, c and g match and X stands where the patch writes h, hence 3 of the 4
  // bytes. ABCDEFGH holds the old bytes throughout, so it is told as the file to patch and not as
  // a foreign one.
  const Case cases[] = {
      {"no undo data", Head3(false) + Record3(1, "bc"), "AbcDEFGH",
       "--reverse turns back the file that a PPF patch makes where the patch carries undo data; P is a PPF 3.0 patch "
       "that carries none"},
      {"version 1.0", Head1() + Record(1, "bc"), "AbcDEFGH",
       "--reverse turns back the file that a PPF patch makes where the patch carries undo data; P is a PPF 1.0 patch "
       "that carries none"},
      {"the file it is made for", patch, "ABCDEFGH",
       "F is the file P is made for, not the one it makes: without --reverse, the patch patches it"},
      {"another file", patch, "AbcDEFgX",
       "F is not the file P makes: it holds 3 of the 4 bytes the patch writes, so --reverse cannot turn it back"},
  };
  // Both ways of applying must give the same words here too.
  for (const auto& c : cases) {
    EXPECT_EQ(Apply(c.patch, c.file, true).problem, c.problem) << c.what;
    EXPECT_EQ(Made(c.patch, c.file, true).problem, c.problem) << c.what;
  }
}

TEST(Ppf, EveryKindOfDamageIsNamedWithItsByte) {
  const std::string image = Image();
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  std::string badEncoding = Head1();
  // The encoding byte goes with the version: 0 in 1.0, 1 in 2.0 and 2 in 3.0. A 1 under a 1.0 head
  // is therefore damage, although it is a value that another version uses.
  badEncoding[5] = 1;
  // A head that is cut is named at the byte where the patch ends, a bad record at its first byte:
  // the run of count 0 comes after 56 bytes of head and a record of 6, so at 62. A bad FILE_ID.DIZ
  // length is named at its end marker, 60 + 18 = 78. The record at the last 64-bit offset matters
  // because adding its length of 1 wraps round to 0, which a plain comparison of the sum would let
  // through.
  const Case cases[] = {
      {"only the magic", "PPF", "P is damaged: it is too short at byte 3"},
      {"version 4.0", "PPF40" + Bytes({3}) + Description(""),
       "P is damaged: its version is none of 1.0, 2.0 and 3.0 at byte 3"},
      {"version 1.1", "PPF11" + Bytes({0}) + Description(""),
       "P is damaged: its version is none of 1.0, 2.0 and 3.0 at byte 3"},
      {"the encoding of another version", badEncoding,
       "P is damaged: its encoding byte is not the one of its version at byte 5"},
      {"the description cut", Head1().substr(0, 30), "P is damaged: it is too short at byte 30"},
      {"2.0 without its copy", Head2(8, std::string(100, '\0')), "P is damaged: it is too short at byte 160"},
      {"3.0 cut in its head", Head3(false).substr(0, 58), "P is damaged: it is too short at byte 58"},
      {"3.0 of image type 2", Head3(false, "", 2),
       "P is damaged: its image type is neither 0 (BIN) nor 1 (GI) at byte 56"},
      {"1.0 record cut in its offset", Head1() + Bytes({1, 0}),
       "P is damaged: a record runs past the patch's end at byte 56"},
      {"1.0 record cut in its bytes", Head1() + Le32(0) + Bytes({3}) + "ab",
       "P is damaged: a record runs past the patch's end at byte 56"},
      {"1.0 run cut", Head1() + Le32(0) + Bytes({0, 'x'}),
       "P is damaged: a record runs past the patch's end at byte 56"},
      {"1.0 run of count 0", Head1() + Record(0, "a") + Le32(0) + Bytes({0, 'x', 0}),
       "P is damaged: a run record has a count of 0 at byte 62"},
      {"3.0 record of length 0", Head3(false) + Le64(0) + Bytes({0}),
       "P is damaged: a record has a length of 0 at byte 60"},
      {"3.0 record without its undo data", Head3(true) + Le64(0) + Bytes({2}) + "ab",
       "P is damaged: a record runs past the patch's end at byte 60"},
      {"3.0 record past 1 TiB", Head3(false) + Record3((uint64_t{1} << 40) - 1, "ab"),
       "P is damaged: a record reaches past 1 TiB at byte 60"},
      {"3.0 record at the last 64-bit offset", Head3(false) + Record3(UINT64_MAX, "a"),
       "P is damaged: a record reaches past 1 TiB at byte 60"},
      {"a FILE_ID.DIZ text longer than the patch",
       Head3(false) + "@BEGIN_FILE_ID.DIZ" + "@END_FILE_ID.DIZ" + Bytes({9, 0}),
       "P is damaged: its FILE_ID.DIZ text does not begin where its length says at byte 78"},
      {"a FILE_ID.DIZ text that does not begin where its length says",
       Head2(8, std::string(1024, '\0')) + "@BEGIN_FILE_ID.DIZ" + "ab@END_FILE_ID.DIZ" + Le32(1),
       "P is damaged: its FILE_ID.DIZ text does not begin where its length says at byte 1104"},
  };
  // The refusal must be the one for damage, so that a broken patch is not told as one for another
  // file.
  for (const auto& c : cases) {
    Applied a = Apply(c.patch, "ABCDEFGH");
    EXPECT_EQ(a.problem, c.problem) << c.what;
    EXPECT_EQ(a.facts.finding.refusal, Refusal::damaged) << c.what;
  }
  // A record at an offset past 4 GiB is read whole: the file it makes is that much longer.
  EXPECT_EQ(Apply(Head3(false) + Record3(uint64_t{1} << 32, "a"), "ABCDEFGH").problem,
            "P would make F 4294967297 bytes long instead of 8: a patch script cannot change the size of a file");
}

TEST(Ppf, APatchCutAtAnyByteIsRefusedOrIsTheShorterPatchOfItsRecords) {
  const std::string old = "ABCDEFGHIJKLMNOP";
  struct Cut {
    std::string patch;
    // Where a cut leaves a whole patch: between its records, the ones before the cut.
    std::vector<size_t> between;
  };
  // The first patch's records are 7 bytes each, so whole patches end at 56 and 63. The second's
  // are 8 + 1 + 2 + 2 = 13, which gives 60, 73 and 86; 86 is where the FILE_ID.DIZ text begins,
  // and a cut inside that text must be refused.
  const Cut cuts[] = {
      {Head1() + Record(1, "bc") + Le32(8) + Bytes({0, 'z', 3}), {56, 63}},
      {Head3(true) + Record3(1, "bc", "BC") + Record3(9, "jk", "JK") + Diz("about", 2), {60, 73, 86}},
  };
  for (const auto& [patch, between] : cuts) {
    for (size_t cut = 0; cut < patch.size(); ++cut) {
      Applied a = Apply(patch.substr(0, cut), old);
      // A patch that ends between two records looks complete, as no count of records is kept in
      // it, so no problem is allowed at those cuts and nowhere else.
      if (a.problem.empty()) {
        EXPECT_NE(std::find(between.begin(), between.end(), cut), between.end()) << cut;
        continue;
      }
      EXPECT_EQ(a.problem.find('\n'), std::string::npos) << cut;
      // Below 3 bytes not even the magic is whole, so the wording is left open there.
      EXPECT_TRUE(a.problem.rfind("P is damaged: ", 0) == 0 || cut < 3) << cut << ": " << a.problem;
    }
  }
}

TEST(Ppf, TheWriterMakesVersion3WithUndoDataOfEveryPairThatDoesNotShrink) {
  for (const MakerPair& pair : MakerPairs()) {
    // Filled beforehand so that the test sees MakePatch empty it when it refuses, and leave
    // nothing of it in a patch that it makes.
    std::string patch = "left from before";
    std::string problem = MakePatch(PatchFormat::ppf, Whole(pair.old, "old.bin"), {Span(pair.now), nullptr, "new.bin"},
                                    {}, kNames, patch);
    // A PPF record can only write bytes or add them, so a NEW shorter than OLD must be refused,
    // with the formats named that can do it.
    if (pair.now.size() < pair.old.size()) {
      EXPECT_EQ(problem, "PPF patches cannot make a file shorter, and NEW has " + std::to_string(pair.now.size()) +
                             " bytes where OLD has " + std::to_string(pair.old.size()) +
                             ": IPS, UPS, BPS, VCDIFF, RUP, APS-N64 and APS-GBA can")
          << pair.what;
      EXPECT_EQ(patch, "") << pair.what;
      continue;
    }
    ASSERT_EQ(problem, "") << pair.what;
    EXPECT_EQ(patch.substr(0, 6), "PPF30" + Bytes({2})) << pair.what;
    EXPECT_EQ(patch.substr(6, 50), Description("new.bin")) << pair.what;
    // The copy is written only when OLD reaches its end at 0x9320 + 1024 = 0x9720. A smaller OLD
    // gets a head of 60 bytes with the flag at 0.
    bool copied = pair.old.size() >= 0x9720;
    EXPECT_EQ(patch.substr(56, 4), Bytes({0, copied ? 1 : 0, 1, 0})) << pair.what;
    if (copied) {
      EXPECT_EQ(patch.substr(60, 1024), pair.old.substr(0x9320, 1024)) << pair.what;
    }
    std::string byHand;
    // The reader by hand goes first: a mistake that the program's writer and reader share would
    // pass the round trip through Made, but not this.
    EXPECT_TRUE(PpfByHand(patch, pair.old, byHand)) << pair.what;
    EXPECT_TRUE(byHand == pair.now) << pair.what << ": applied as the format says, it makes another file";
    Applied made = Made(patch, pair.old);
    EXPECT_EQ(made.problem, "") << pair.what;
    EXPECT_TRUE(made.result == pair.now) << pair.what;
    // Its undo data turns NEW back into OLD, NEW's added bytes zeroed.
    if (pair.now != pair.old) {
      // A pair of equal files is left out, since its patch has no records and so no undo data to
      // write back.
      Applied back = Made(patch, pair.now, true);
      EXPECT_EQ(back.problem, "") << pair.what;
      // The subtraction cannot wrap, because the pairs that shrink have left the loop above.
      EXPECT_TRUE(back.result == pair.old + std::string(pair.now.size() - pair.old.size(), '\0')) << pair.what;
    }
  }
}

TEST(Ppf, TheWriterWritesTheChangedBytesAsRecordsWithOldBytesAsUndoData) {
  struct Case {
    const char* what;
    std::string old;
    std::string now;
    std::string records;
  };
  // For the changes at bytes 1 and 6, one record takes 9 + 6 + 6 = 21 bytes and two would take 2 *
  // (9 + 1 + 1) = 22. A file grown by zeros needs only its last byte written, as the gap before it
  // fills with zeros. A length is one byte, so 300 changed bytes are split into 255 and 45.
  const Case cases[] = {
      {"two changes far apart", "ABCDEFGHIJKLMNOP", "AxCDEFGHIJKLMNyP", Record3(1, "x", "B") + Record3(14, "y", "O")},
      // A gap of 4 bytes costs 8 written twice, less than a record's 9 of offset and length.
      {"two changes close by, one record", "ABCDEFGHIJ", "AxCDEFyHIJ", Record3(1, "xCDEFy", "BCDEFG")},
      {"grown by bytes of 0: a record of the last byte", "ABC", std::string("ABC") + std::string(5, '\0'),
       Record3(7, std::string(1, '\0'), std::string(1, '\0'))},
      {"grown: bytes past OLD's end have undo data of 0", "AB", "ABcd", Record3(2, "cd", std::string(2, '\0'))},
      {"a run longer than a record", std::string(300, 'a'), std::string(300, 'b'),
       Record3(0, std::string(255, 'b'), std::string(255, 'a')) +
           Record3(255, std::string(45, 'b'), std::string(45, 'a'))},
      {"two empty files", "", "", ""},
      {"the same file", "ABC", "ABC", ""},
  };
  for (const auto& c : cases) {
    std::string patch;
    ASSERT_EQ(MakePatch(PatchFormat::ppf, Whole(c.old, "old"), {Span(c.now), nullptr, "new"}, {}, kNames, patch), "")
        << c.what;
    // The whole patch is compared, so anything written after the records would fail as well. No
    // OLD here reaches 0x9720 bytes, so the head has no copy, and its description is the name
    // given for NEW. Pairs without a change still get a head.
    EXPECT_EQ(patch, Head3(true).replace(6, 50, Description("new")) + c.records) << c.what;
  }
}
