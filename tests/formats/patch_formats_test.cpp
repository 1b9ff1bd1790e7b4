// The binary patch formats: the variable-length numbers, hand-made patches of a few bytes
// from the formats' facts, and every kind of damage, with the exact messages.
#include "formats/patch_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "formats/varint.h"
#include "support/applied.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"
#include "support/scratch_dir.h"
#include "text/text_helpers.h"

namespace {

// Applied backwards where `reverse`.
Applied Apply(const std::string& patch, const std::string& file, bool reverse = false) {
  // The patch goes by the name P and the file by F, and the messages expected throughout these
  // tests use those two names.
  return ApplyToBytes(patch, file, {"P", "F", reverse});
}

// Eight bytes that differ from one another, so a copy from a wrong offset shows up in the result.
// At 8 bytes, the size fits in one byte of a UPS or BPS number, which keeps the byte positions in
// the messages easy to count.
const std::string kFile = "ABCDEFGH";

// The patch of `format` the maker makes of `file` with `changes` made, as zembrix-convert --to
// makes it.
std::string PatchOfChanges(PatchFormat format, const PatchSource& file, const std::vector<ByteChange>& changes) {
  std::string patch;
  // MakePatch returns the problem as text, empty on success, and fills `patch`. The check is an
  // EXPECT and not an ASSERT because gtest's fatal assertions return without a value and so do not
  // compile in a function that returns one. After a failure the caller still gets whatever `patch`
  // holds. The changes go in by pointer, so they must outlive the call.
  EXPECT_EQ(MakePatch(format, file, {{}, &changes, {}}, {}, {"P", "F"}, patch), "") << FormatRow(format).name;
  return patch;
}

}  // namespace

// Seven bits go in each byte, lowest first, and the high bit marks the last byte. Each further
// byte also adds one unit of its own place, so no number has two spellings. 7F FF is 127 + 128 +
// 127 * 128 = 16511, and the next number, 16512, is 128 + 16384 and needs a third byte.
TEST(Varint, TheExamplesOfTheFormat) {
  const std::pair<uint64_t, std::string> examples[] = {
      {0, Bytes({0x80})},
      {127, Bytes({0xFF})},
      {128, Bytes({0x00, 0x80})},
      {16511, Bytes({0x7F, 0xFF})},
      {16512, Bytes({0x00, 0x00, 0x80})},
  };
  for (const auto& [n, encoded] : examples) {
    EXPECT_EQ(Varint(n), encoded) << n;
    size_t at = 0;
    // Starts at 1 so that the example 0 proves the reader stored something; a reader that left
    // `back` alone would otherwise pass.
    uint64_t back = 1;
    auto bytes = reinterpret_cast<const unsigned char*>(encoded.data());
    EXPECT_EQ(GetVarint(bytes, encoded.size(), at, back), VarintResult::read);
    EXPECT_EQ(back, n);
    EXPECT_EQ(at, encoded.size());
  }
  // Numbers too long to write out by hand, up to the largest that fits, are checked only by
  // reading back what was written. None of them is 0, so `back` can start at 0 here.
  for (uint64_t n : {uint64_t{1} << 35, UINT64_MAX - 1, UINT64_MAX}) {
    std::string encoded = Varint(n);
    size_t at = 0;
    uint64_t back = 0;
    EXPECT_EQ(GetVarint(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), at, back),
              VarintResult::read);
    EXPECT_EQ(back, n);
  }
}

TEST(Varint, RefusesWhatDoesNotFitAndWhatEndsInside) {
  // Ten bytes without the end mark and then an eleventh, whose place is worth 2^70: too large
  // whatever its digit.
  std::string tooLarge(10, '\x7F');
  tooLarge += '\x80';
  std::string max = Varint(UINT64_MAX);
  std::string past = max;
  // The largest number takes ten bytes. The last is 80, a digit of 0 at the place worth 2^63,
  // because the added units of the places have already used up the rest. Making it 81 adds another
  // 2^63, which goes past 64 bits at the same length, so a limit on length alone would not catch
  // it.
  past.back() = static_cast<char>(static_cast<unsigned char>(past.back()) + 1);
  for (const std::string& encoded : {tooLarge, past}) {
    size_t at = 0;
    uint64_t n = 0;
    EXPECT_EQ(GetVarint(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), at, n),
              VarintResult::tooLarge);
  }
  // Neither byte has the high bit set, so the number is still open when the bytes run out.
  std::string cut = Bytes({0x00, 0x00});
  size_t at = 0;
  uint64_t n = 0;
  EXPECT_EQ(GetVarint(reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), at, n), VarintResult::endsInside);
}

// A BPS action is one number: the length less 1, shifted left by 2, with the kind in the low two
// bits (0 SourceRead, 1 TargetRead, 2 SourceCopy, 3 TargetCopy). So 2 << 2 | 3 is a TargetCopy of
// 3 bytes. A copy is followed by a move of its own read position, with the sign in the lowest bit:
// after a SourceCopy of 2 from offset 6 that position is 8, and 8 << 1 | 1 takes it back to 0.
TEST(PatchFormats, HandMadePatchesApplyAsTheFormatsSay) {
  // One hunk: skip 2 bytes, XOR C with 1 to give B and D with 2 to give F, then a zero that closes
  // it. XOR undoes itself, so the same patch also turns the result back into the file.
  const std::string ups =
      Sealed("UPS1" + Varint(8) + Varint(8) + Varint(2) + Bytes({0x01, 0x02, 0x00}), kFile, "ABBFEFGH");
  // BPS: SourceRead 2, TargetRead "xy", TargetCopy 3 from target offset 2 (a run), SourceRead 1.
  const std::string bpsRun =
      Sealed("BPS1" + Varint(8) + Varint(8) + Varint(0) + Varint(1 << 2 | 0) + Varint(1 << 2 | 1) + "xy" +
                 Varint(2 << 2 | 3) + Varint(2 << 1) + Varint(0 << 2 | 0),
             kFile, "ABxyxyxH");
  // BPS: SourceCopy 2 from source offset 6, SourceRead 4, SourceCopy 2 back to offset 0, with
  // 3 bytes of metadata.
  const std::string bpsCopy =
      Sealed("BPS1" + Varint(8) + Varint(8) + Varint(3) + "<m>" + Varint(1 << 2 | 2) + Varint(6 << 1) +
                 Varint(3 << 2 | 0) + Varint(1 << 2 | 2) + Varint(8 << 1 | 1) + Varint(0 << 2 | 0),
             kFile, "GHCDEFABH");
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string result;
    bool reverse = false;
  };
  // An IPS record is a 3-byte offset, a 2-byte length and the bytes, high byte first. A length of
  // 0 makes it a run: a 2-byte count and one value follow, so 0 0 5, 0 0, 0 2, z writes z at
  // offsets 5 and 6. Three bytes after EOF give a size to cut the result to: QRST at 6 would reach
  // 10, and the size 8 keeps only QR.
  const Case cases[] = {
      {"IPS bytes and a run", "PATCH" + Bytes({0, 0, 1, 0, 2}) + "xy" + Bytes({0, 0, 5, 0, 0, 0, 2}) + "z" + "EOF",
       kFile, "AxyDEzzH"},
      {"IPS records that overlap: the later wins",
       "PATCH" + Bytes({0, 0, 0, 0, 3}) + "123" + Bytes({0, 0, 1, 0, 1}) + "9" + "EOF", kFile, "193DEFGH"},
      {"IPS past the end, cut back to the file's size",
       "PATCH" + Bytes({0, 0, 6, 0, 4}) + "QRST" + "EOF" + Bytes({0, 0, 8}), kFile, "ABCDEFQR"},
      {"UPS", ups, kFile, "ABBFEFGH"},
      {"UPS given the file it makes, backwards", ups, "ABBFEFGH", kFile, true},
      {"BPS TargetCopy over what it writes", bpsRun, kFile, "ABxyxyxH"},
  };
  for (const auto& c : cases) {
    Applied a = Apply(c.patch, c.file, c.reverse);
    EXPECT_EQ(a.problem, "") << c.what;
    EXPECT_EQ(a.result, c.result) << c.what;
  }
  // The result alone does not tell which way the patch was applied, so the facts must say it too.
  EXPECT_TRUE(Apply(ups, "ABBFEFGH", true).facts.backwards);
  EXPECT_FALSE(Apply(ups, kFile).facts.backwards);
  // The second BPS names a target of 8 bytes but writes 9: it is damaged where it overruns.
  EXPECT_EQ(Apply(bpsCopy, kFile).problem, "P is damaged: an action writes past the end of the target at byte 15");
  const std::string bpsCopyFixed =
      Sealed("BPS1" + Varint(8) + Varint(8) + Varint(3) + "<m>" + Varint(1 << 2 | 2) + Varint(6 << 1) +
                 Varint(3 << 2 | 0) + Varint(1 << 2 | 2) + Varint(8 << 1 | 1),
             kFile, "GHCDEFAB");
  Applied copied = Apply(bpsCopyFixed, kFile);
  EXPECT_EQ(copied.problem, "");
  EXPECT_EQ(copied.result, "GHCDEFAB");
  // The length of the metadata, the three bytes of <m>, which play no part in the result.
  EXPECT_EQ(copied.facts.sealed.metadata, 3u);
}

// The byte named is mostly where the damaged record, hunk or action begins, not where the reader
// noticed. The UPS and BPS patches with damage inside are sealed with a correct CRC-32 of their
// own, so that the inner damage is what gets reported.
TEST(PatchFormats, EveryKindOfDamageIsNamedWithItsByte) {
  const std::string ups =
      Sealed("UPS1" + Varint(8) + Varint(8) + Varint(2) + Bytes({0x01, 0x02, 0x00}), kFile, "ABBFEFGH");
  std::string wrongCrc = ups;
  // The CRC-32 is stored low byte first, so the last byte of the patch is its highest. Flipping
  // the lowest bit there changes the stored value by 0x01000000, which the expected message below
  // applies to the computed one.
  wrongCrc.back() ^= 1;
  // Seven bytes: the magic, both sizes and an empty metadata. The first action of each patch built
  // on it is therefore at byte 7.
  const std::string bpsHead = "BPS1" + Varint(8) + Varint(8) + Varint(0);
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  // Lengths in BPS actions are one less than what they do, so 8 << 2 | 0 reads 9 bytes and
  // overruns a target of 8, and 1 << 2 | 2 copies 2 bytes, which from offset 7 would need offset
  // 8. In the last case the single action ends at byte 8, the source's CRC-32 takes 8 to 11, and
  // the promised CRC-32 of the target is what stands at byte 12.
  const Case cases[] = {
      {"no magic", "HELLO, WORLD",
       "P is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, PMSR, IPS32 or BDF patch: it begins with "
       "neither "
       "PATCH, UPS1, BPS1, the bytes D6 C3 C4 00, PPF, NINJA2, APS10, APS1, PMSR, IPS32 nor BSDIFF40; a DPS patch is "
       "known by "
       "its name, "
       "which ends in "
       ".dps"},
      {"IPS without its end", "PATCH", "P is damaged: it ends before its EOF marker at byte 5"},
      {"IPS record past the patch's end", "PATCH" + Bytes({0, 0, 1, 0, 5}) + "ab",
       "P is damaged: a record runs past the patch's end at byte 5"},
      {"IPS header cut", "PATCH" + Bytes({0, 0, 1, 0}), "P is damaged: a record runs past the patch's end at byte 5"},
      {"IPS run of count 0", "PATCH" + Bytes({0, 0, 1, 0, 0, 0, 0, 0x41}) + "EOF",
       "P is damaged: a run record has a count of 0 at byte 5"},
      {"IPS bytes after EOF",
       "PATCH"
       "EOF"
       "xy",
       "P is damaged: the bytes after the EOF marker are no size at byte 8"},
      {"UPS too short", "UPS1" + Bytes({0x88, 0x88}), "P is damaged: it is too short at byte 6"},
      {"UPS own CRC-32", wrongCrc,
       "P is damaged: its own CRC-32 is " +
           std::string(HexText(Crc32(0, wrongCrc.data(), wrongCrc.size() - 4) ^ 0x01000000u, 8).view()) +
           ", but its bytes give " + std::string(HexText(Crc32(0, wrongCrc.data(), wrongCrc.size() - 4), 8).view()) +
           " at byte " + std::to_string(wrongCrc.size() - 4)},
      {"UPS number past 64 bits", Sealed("UPS1" + std::string(11, '\x7F') + Bytes({0x80}), kFile, kFile),
       "P is damaged: a number does not fit in 64 bits at byte 4"},
      {"UPS ends inside a number", Sealed("UPS1" + Bytes({0x00, 0x00}), kFile, kFile),
       "P is damaged: it ends inside a number at byte 4"},
      {"UPS hunk past the end", Sealed("UPS1" + Varint(8) + Varint(8) + Varint(9) + Bytes({1, 0}), kFile, kFile),
       "P is damaged: a hunk reaches past the end of the file at byte 6"},
      {"UPS hunk without its zero", Sealed("UPS1" + Varint(8) + Varint(8) + Varint(1) + Bytes({1}), kFile, kFile),
       "P is damaged: a hunk has no closing zero at byte 6"},
      {"BPS TargetRead past the patch's end", Sealed(bpsHead + Varint(7 << 2 | 1) + "ab", kFile, kFile),
       "P is damaged: a TargetRead runs past the patch's end at byte 7"},
      {"BPS write past the target", Sealed(bpsHead + Varint(8 << 2 | 0), kFile, kFile),
       "P is damaged: an action writes past the end of the target at byte 7"},
      {"BPS SourceCopy outside the source", Sealed(bpsHead + Varint(1 << 2 | 2) + Varint(7 << 1), kFile, kFile),
       "P is damaged: an action reads outside the source at byte 7"},
      {"BPS SourceCopy before the source", Sealed(bpsHead + Varint(0 << 2 | 2) + Varint(1 << 1 | 1), kFile, kFile),
       "P is damaged: an action reads outside the source at byte 7"},
      {"BPS TargetCopy of nothing written", Sealed(bpsHead + Varint(0 << 2 | 3) + Varint(0), kFile, kFile),
       "P is damaged: a TargetCopy reads outside the target written so far at byte 7"},
      {"BPS actions end early", Sealed(bpsHead + Varint(3 << 2 | 0), kFile, kFile),
       "P is damaged: the actions end before the target is whole at byte 8"},
      {"BPS metadata past the end", Sealed("BPS1" + Varint(8) + Varint(8) + Varint(99), kFile, kFile),
       "P is damaged: the metadata runs past the patch's end at byte 7"},
      {"BPS result not the promised one", Sealed(bpsHead + Varint(7 << 2 | 0), kFile, "ABCDEFGX"),
       "P is damaged: the file it makes has CRC-32 " + std::string(HexText(Crc32(0, kFile.data(), 8), 8).view()) +
           ", not the " + std::string(HexText(Crc32(0, "ABCDEFGX", 8), 8).view()) + " it promises at byte 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(Apply(c.patch, kFile).problem, c.problem) << c.what;
}

// Two refusals that are not damage: the patch is sound but meant for other bytes, or it would
// change the file's size. Each message gives both the expected and the actual value.
TEST(PatchFormats, AnotherFileOrAnotherSizeIsRefusedWithBoth) {
  const std::string ups =
      Sealed("UPS1" + Varint(8) + Varint(8) + Varint(2) + Bytes({0x01, 0x02, 0x00}), kFile, "ABBFEFGH");
  std::string crcOf8X = std::string(HexText(Crc32(0, "XXXXXXXX", 8), 8).view());
  std::string crcOfFile = std::string(HexText(Crc32(0, kFile.data(), 8), 8).view());
  // The sizes agree here, so only the CRC-32 can tell the files apart.
  EXPECT_EQ(Apply(ups, "XXXXXXXX").problem, "P is for another file: it expects 8 bytes with CRC-32 " + crcOfFile +
                                                "; F has 8 bytes with CRC-32 " + crcOf8X);
  // One byte written at offset 8, just past the last, makes the file 9 bytes long with no size
  // after EOF to cut it back.
  EXPECT_EQ(Apply("PATCH" + Bytes({0, 0, 8, 0, 1}) + "Z" + "EOF", kFile).problem,
            "P would make F 9 bytes long instead of 8: a patch script cannot change the size of a file");
  EXPECT_EQ(Apply("PATCH"
                  "EOF" +
                      Bytes({0, 0, 4}),
                  kFile)
                .problem,
            "P would make F 4 bytes long instead of 8: a patch script cannot change the size of a file");
  // Sealed with the CRC-32 of the very file it is given, so the patch does fit the file and only
  // the size stands in the way.
  EXPECT_EQ(Apply(Sealed("UPS1" + Varint(8) + Varint(9), kFile, kFile), kFile).problem,
            "P would make F 9 bytes long instead of 8: a patch script cannot change the size of a file");
  EXPECT_EQ(Apply(Sealed("BPS1" + Varint(8) + Varint(6) + Varint(0), kFile, kFile), kFile).problem,
            "P would make F 6 bytes long instead of 8: a patch script cannot change the size of a file");
}

TEST(PatchFormats, WrittenPatchesReadBackToTheSameBytes) {
  // More than 65,536 bytes, so the last offset does not fit in two bytes.
  std::string original(70000, '\0');
  // 31 and 251 share no factor, so the pattern goes through every value from 0 to 250 before it
  // repeats, and neighbouring bytes differ.
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 31 % 251);
  std::vector<ByteChange> changes;
  std::string changed = original;
  // Only real changes, as the converter gives the writers.
  auto change = [&](uint32_t at, unsigned char now) {
    auto before = static_cast<unsigned char>(original[at]);
    // This does happen: 108 * 31 % 251 is 85, which is 0x55, so offset 108 already holds the value
    // of the run below. The list therefore has 100 to 107 and 109 to 139, with a hole between
    // them.
    if (before == now) return;
    changed[at] = static_cast<char>(now);
    changes.push_back({at, before, now});
  };
  change(0, 0xAA);
  for (uint32_t at = 100; at < 140; ++at) change(at, 0x55);  // a run of one value
  change(142, 1);                                            // a gap of one byte
  change(69999, 2);                                          // the last byte
  for (PatchFormat format : {PatchFormat::ips, PatchFormat::ups, PatchFormat::bps}) {
    std::string patch = PatchOfChanges(format, Whole(original), changes);
    Applied a = Apply(patch, original);
    EXPECT_EQ(a.problem, "") << FormatRow(format).name;
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 70,000 bytes.
    EXPECT_TRUE(a.result == changed) << FormatRow(format).name;
  }
}

// The offset 0x454F46 is spelled with the bytes E, O, F, so a reader would take a record that
// starts there for the end of the patch. The writer has to start one byte earlier and write that
// byte with the value it already has.
TEST(PatchFormats, AnIpsRecordNeverStartsAtTheOffsetThatReadsAsEof) {
  std::string original(0x454F50, '\x11');
  std::string changed = original;
  changed[0x454F46] = '\x22';
  changed[0x454F47] = '\x22';
  std::vector<ByteChange> changes = {{0x454F46, 0x11, 0x22}, {0x454F47, 0x11, 0x22}};
  std::string patch = PatchOfChanges(PatchFormat::ips, Whole(original), changes);
  // The record starts at 0x454F45 with length 3: the unchanged 11, then the two changed bytes.
  // Reading it back must still give the same file.
  EXPECT_EQ(patch, "PATCH" + Bytes({0x45, 0x4F, 0x45, 0x00, 0x03, 0x11, 0x22, 0x22}) + "EOF");
  Applied a = Apply(patch, original);
  EXPECT_EQ(a.problem, "");
  EXPECT_TRUE(a.result == changed);
}

// Checks the list of changes itself and not only the resulting bytes. `written` counts the
// different offsets the records cover, however often, and `held` those that end up with the file's
// own value. The list has the rest: a run over 8 bytes with 2 put back gives 8 written, 2 held and
// 6 changes.
TEST(PatchFormats, OverlappingIpsRecordsGiveOneChangePerByteTheLastWriteWinning) {
  // Each byte equals its offset, so in the records below a value that matches its offset puts the
  // file's own byte back.
  const std::string file = Bytes({0, 1, 2, 3, 4, 5, 6, 7});
  struct Case {
    const char* what;
    std::string records;
    std::vector<std::pair<uint32_t, int>> changes;  // offset, new byte
    uint64_t written;
    uint64_t held;
  };
  const Case cases[] = {
      {"a later record writes a byte again",
       Bytes({0, 0, 4, 0, 2, 0x58, 0x59, 0, 0, 5, 0, 1, 0x5A}),
       {{4, 0x58}, {5, 0x5A}},
       2,
       0},
      {"a later record puts the file's own byte back",
       Bytes({0, 0, 4, 0, 2, 0x58, 0x59, 0, 0, 5, 0, 1, 0x05}),
       {{4, 0x58}},
       2,
       1},
      {"records out of order, a run over bytes",
       Bytes({0, 0, 6, 0, 2, 0x41, 0x42, 0, 0, 1, 0, 1, 0x43, 0, 0, 0, 0, 0, 0, 8, 0x09}),
       {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 9}, {6, 9}, {7, 9}},
       8,
       0},
      {"a run written over by bytes",
       Bytes({0, 0, 0, 0, 0, 0, 8, 0x09, 0, 0, 2, 0, 3, 0x02, 0x0A, 0x04}),
       {{0, 9}, {1, 9}, {3, 0x0A}, {5, 9}, {6, 9}, {7, 9}},
       8,
       2},
      {"records that touch end to end",
       Bytes({0, 0, 2, 0, 2, 0x20, 0x21, 0, 0, 0, 0, 2, 0x10, 0x11, 0, 0, 4, 0, 1, 0x30}),
       {{0, 0x10}, {1, 0x11}, {2, 0x20}, {3, 0x21}, {4, 0x30}},
       5,
       0},
  };
  for (const auto& c : cases) {
    std::vector<ByteChange> changes;
    PatchFacts facts;
    // ApplyPatch is called directly because the list and the counts are what is checked. The patch
    // is a temporary that lasts until the end of this statement, so its span is of no use
    // afterwards.
    std::string problem = ApplyPatch(Span("PATCH" + c.records + "EOF"), Whole(file), {"P", "F"}, facts, changes);
    EXPECT_EQ(problem, "") << c.what;
    // Stops the test on a mismatch, since the loop below indexes both lists by the same number.
    ASSERT_EQ(changes.size(), c.changes.size()) << c.what;
    for (size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(changes[i].offset, c.changes[i].first) << c.what;
      EXPECT_EQ(changes[i].before, static_cast<unsigned char>(file[c.changes[i].first])) << c.what;
      EXPECT_EQ(changes[i].now, c.changes[i].second) << c.what;
    }
    EXPECT_EQ(facts.unchecked.written, c.written) << c.what;
    EXPECT_EQ(facts.unchecked.held, c.held) << c.what;
  }
}

TEST(PatchFormats, IpsRecordsWrittenOverAndOverCostTheFileNotTheirBytes) {
  // 20,000 runs of 65,535 bytes at offset 0 would be 1.3 billion bytes written one by one.
  const std::string file(65536, '\x01');
  std::string patch = "PATCH";
  // Run records at offset 0 with the largest count, FF FF, and values that take turns. The last, i
  // = 19999, is odd, so 3 must win everywhere.
  for (int i = 0; i < 20000; ++i) patch += Bytes({0, 0, 0, 0, 0, 0xFF, 0xFF, i % 2 == 0 ? 2 : 3});
  std::vector<ByteChange> changes;
  PatchFacts facts;
  EXPECT_EQ(ApplyPatch(Span(patch + "EOF"), Whole(file), {"P", "F"}, facts, changes), "");
  ASSERT_EQ(changes.size(), 65535u);
  EXPECT_EQ(changes.front().now, 3);
  EXPECT_EQ(changes.back().offset, 65534u);
  // Each offset counts once, not once for each of the 20,000 runs that cover it.
  EXPECT_EQ(facts.unchecked.written, 65535u);
}

TEST(PatchFormats, AUpsSkipThatWrapsPastTheFileIsDamage) {
  // To the end, its closing zero there, then a skip that would wrap round to offset 0.
  const std::string wrap =
      Sealed("UPS1" + Varint(8) + Varint(8) + Varint(8) + Bytes({0}) + Varint(UINT64_MAX - 8) + Bytes({0x41, 0}), kFile,
             kFile);
  // The first hunk skips 8 and its zero moves the position to 9. The next skip is 2^64 - 9, and 9
  // plus that is 2^64, which wraps to 0 in 64 bits, so a check made on the sum would let it write
  // over the first byte. The magic, two sizes, a skip and a zero come first, which puts this hunk
  // at byte 8.
  EXPECT_EQ(Apply(wrap, kFile).problem, "P is damaged: a hunk reaches past the end of the file at byte 8");
  // A closing zero at the very end is the last hunk of many a patch: nothing past it.
  const std::string last = Sealed("UPS1" + Varint(8) + Varint(8) + Varint(7) + Bytes({0x01, 0}), kFile, "ABCDEFGI");
  // Skip 7 and XOR H with 1 to give I; the closing zero then falls at offset 8, one past the last
  // byte, and must be accepted.
  Applied a = Apply(last, kFile);
  EXPECT_EQ(a.problem, "");
  EXPECT_EQ(a.result, "ABCDEFGI");
}

// Source and target differ in size, so a wrong file could be refused on either ground. Whether the
// file is the right one has to be settled first: a complaint about the size would mislead someone
// who merely picked the wrong file.
TEST(PatchFormats, AFileThatIsNotTheSourceIsForAnotherFileWhateverItsSize) {
  const std::string source(100, 'S');
  const std::string target(200, 'T');
  // 199 << 2 | 1 is one TargetRead of 200 bytes, the whole target held in the patch.
  const std::string bps =
      Sealed("BPS1" + Varint(100) + Varint(200) + Varint(0) + Varint(199 << 2 | 1) + target, source, target);
  auto crc = [](const std::string& bytes) {
    // The text is copied into a string because the HexText it is viewed in is a temporary, gone
    // when the statement ends.
    return std::string(HexText(Crc32(0, bytes.data(), bytes.size()), 8).view());
  };
  const std::string forAnother = "P is for another file: it expects 100 bytes with CRC-32 " + crc(source) + "; F has ";
  const std::string fifty(50, 'S');
  EXPECT_EQ(Apply(bps, fifty).problem, forAnother + "50 bytes with CRC-32 " + crc(fifty));
  EXPECT_EQ(Apply(bps, target).problem, forAnother + "200 bytes with CRC-32 " + crc(target));
  EXPECT_EQ(Apply(bps, source).problem,
            "P would make F 200 bytes long instead of 100: a patch script cannot change the size of a file");
  // No hunks at all: these cases are decided by the sizes and checksums before a hunk would
  // matter.
  const std::string ups = Sealed("UPS1" + Varint(100) + Varint(200), source, target);
  EXPECT_EQ(Apply(ups, fifty).problem, forAnother + "50 bytes with CRC-32 " + crc(fifty));
  EXPECT_EQ(Apply(ups, source).problem,
            "P would make F 200 bytes long instead of 100: a patch script cannot change the size of a file");
  // Given the file it makes, a UPS patch is for another file unless asked to go backwards, to the
  // size of the file it was made from; asked to, it refuses the one it was made from.
  EXPECT_EQ(Apply(ups, target).problem, forAnother + "200 bytes with CRC-32 " + crc(target));
  EXPECT_EQ(Apply(ups, target, true).problem,
            "P would make F 100 bytes long instead of 200: a patch script cannot change the size of a file");
  EXPECT_EQ(Apply(ups, source, true).problem, "P is for another file: it expects 200 bytes with CRC-32 " + crc(target) +
                                                  "; F has 100 bytes with CRC-32 " + crc(source));
}

namespace {

// The records of an IPS patch: offset and length of each (a run's count as its length).
std::vector<std::pair<uint32_t, uint32_t>> IpsRecords(const std::string& patch) {
  std::vector<std::pair<uint32_t, uint32_t>> records;
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(patch[at])); };
  // Starts after the five bytes of PATCH and stops where EOF stands in the place of an offset.
  // Record lengths are not checked against the end of the patch, so this is only for patches the
  // writer has just made.
  for (size_t at = 5; at + 3 <= patch.size() && patch.compare(at, 3, "EOF") != 0;) {
    uint32_t offset = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    uint32_t length = byte(at + 3) << 8 | byte(at + 4);
    // A length of 0 marks a run: offset 3, length 2, count 2 and value 1 make 8 bytes. Other
    // records take 5 bytes and their data.
    if (length == 0) {
      records.push_back({offset, byte(at + 5) << 8 | byte(at + 6)});
      at += 8;
    } else {
      records.push_back({offset, length});
      at += 5 + length;
    }
  }
  return records;
}

}  // namespace

// The writer must step around the offset that reads as EOF in whichever way the changes meet it:
// alone, at the split after 65,535 bytes, or where bytes and runs touch. Starting a record one
// byte early is no answer if the record before already wrote that byte, hence the check that
// records do not overlap.
TEST(PatchFormats, NoIpsRecordStartsAtTheEofOffsetAndNoneWritesAByteTwice) {
  constexpr uint32_t kEof = 0x454F46;
  // Leaves room after the special offset for a full record of 65,535 bytes.
  std::string original(kEof + 70000, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 13 % 251);
  struct Stretch {
    uint32_t start;
    uint32_t end;
    bool oneValue;  // one value throughout (a run record), else bytes that differ
  };
  struct Case {
    const char* what;
    std::vector<Stretch> stretches;
  };
  const Case cases[] = {
      {"one change there", {{kEof, kEof + 1, false}}},
      {"bytes split at 64 KiB right there", {{kEof - 65535, kEof + 10, false}}},
      {"a run split at 64 KiB right there", {{kEof - 65535, kEof + 100, true}}},
      {"a run that ends there, then bytes", {{kEof - 20, kEof, true}, {kEof, kEof + 3, false}}},
      {"bytes that end there, then a run", {{kEof - 3, kEof, false}, {kEof, kEof + 30, true}}},
      {"a run that begins there", {{kEof, kEof + 30, true}}},
      {"a full record of bytes that begins there", {{kEof, kEof + 65535, false}}},
      {"a run there after a run", {{kEof - 30, kEof, true}, {kEof, kEof + 30, true}}},
  };
  for (const auto& c : cases) {
    std::string changed = original;
    std::vector<ByteChange> changes;
    for (const Stretch& s : c.stretches) {
      // Between 0x80 and 0xE0. Two runs that touch start 30 apart, which is less than 97, so they
      // get different values and cannot be joined into one run.
      unsigned char value = static_cast<unsigned char>(0x80 + s.start % 97);
      for (uint32_t at = s.start; at < s.end; ++at) {
        auto now = static_cast<unsigned char>(s.oneValue ? value : original[at] ^ 0x5A);
        // Only a run can get here, since XOR with 0x5A changes any byte. The original goes through
        // 0 to 250 every 251 bytes, so the long run meets its own value once in each such stretch
        // and has a hole there.
        if (now == static_cast<unsigned char>(original[at])) continue;
        changed[at] = static_cast<char>(now);
        changes.push_back({at, static_cast<unsigned char>(original[at]), now});
      }
    }
    std::string patch = PatchOfChanges(PatchFormat::ips, Whole(original), changes);
    uint64_t end = 0;
    for (const auto& [offset, length] : IpsRecords(patch)) {
      EXPECT_NE(offset, kEof) << c.what;
      // Records must come in rising order, each starting at or after the end of the one before;
      // this holds for order and overlap at once.
      EXPECT_GE(offset, end) << c.what << ": a byte is written twice, at " << offset;
      end = uint64_t{offset} + length;
    }
    std::vector<ByteChange> read;
    PatchFacts facts;
    EXPECT_EQ(ApplyPatch(Span(patch), Whole(original), {"P", "F"}, facts, read), "") << c.what;
    // A byte the writer added only to start a record earlier has its old value, so it must not
    // come back as a change: the list read has to match the list given, entry by entry.
    ASSERT_EQ(read.size(), changes.size()) << c.what;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_TRUE(read[i].offset == changes[i].offset && read[i].now == changes[i].now) << c.what << " at " << i;
    }
  }
}

TEST(PatchFormats, AHandMadeVcdiffPatchCopiesAddsAndRunsAsTheFormatSays) {
  const std::string source = "ABCDEFGHIJ";
  // COPY 3 from the segment (mode self), ADD "xyz", COPY 3 from what the window made (mode here),
  // COPY 1 from near[0] + 9.
  const std::string made = "ABCxyzxyzJ";
  // In the standard code table, 19, 35 and 51 are COPY in modes self, here and near[0], each with
  // its size in the next byte, and 4 is ADD of 3. Addresses count the 10 bytes of the segment
  // first, then what the window makes. At the second copy 6 bytes are made, so "here" is 16, and 3
  // back is 13, the x. The first copy left 0 in near[0], and 0 + 9 is J.
  const std::string window = VcdiffWindow(10, made, "xyz", Bytes({19, 3, 4, 35, 3, 51, 1}), Bytes({0, 3, 9}));
  Applied a = Apply(kVcdiffHead + window, source);
  EXPECT_EQ(a.problem, "");
  EXPECT_EQ(a.result, made);
  // RUN 5 of Q; ADD "r" with COPY 4 from 2 in one opcode; COPY 4 from the same cache; a copy of
  // 8 from 2 behind what the window has made, which repeats them.
  const std::string grown = "QQQQQrCDEFCDEFEFEFEFEF";
  // 0 is RUN with its size next, 163 is ADD 1 together with COPY 4, and 116 is COPY 4 by the same
  // cache, which finds address 2 again from the single byte 2. The last copy reads 8 bytes from
  // only 2 behind, so it must go byte by byte and read what it has just written: EF becomes
  // EFEFEFEF.
  const std::string window2 = VcdiffWindow(10, grown, "Qr", Bytes({0, 5, 163, 116, 35, 8}), Bytes({2, 2, 2}));
  // This window makes 22 bytes from 10, so it goes through MakeFile into a new file. The directory
  // is declared before the output and so outlives it.
  ScratchDir dir;
  OutputStream out;
  ASSERT_EQ(OpenOutput(dir.at("made"), out), 0);
  PatchFacts facts;
  std::string patch = kVcdiffHead + window2;
  EXPECT_EQ(MakeFile(Span(patch), Whole(source), {"P", "F"}, facts, out), "");
  ASSERT_EQ(CommitOutput(out), 0);
  EXPECT_EQ(dir.read("made"), grown);
}

TEST(PatchFormats, EveryDamageOfAVcdiffPatchIsNamedWithItsByte) {
  const std::string source = "ABCDEFGHIJ";
  const std::string made = "ABCxyzxyzJ";
  const std::string data = "xyz";
  const std::string inst = Bytes({19, 3, 4, 35, 3, 51, 1});
  const std::string addr = Bytes({0, 3, 9});
  const std::string good = VcdiffWindow(10, made, data, inst, addr);
  // Sizes below 128 take one byte each, which fixes the positions in the window: flags, segment
  // length, segment position, the delta's length at 3, the target's length, the section flags,
  // three section lengths, then the Adler-32 at 9 to 12.
  std::string longer = good;
  longer[3] = static_cast<char>(longer[3] + 1);  // the delta encoding's length, one more
  std::string wrongAdler = good;
  wrongAdler[12] = static_cast<char>(wrongAdler[12] ^ 1);  // the Adler-32's last byte
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  // The head is five bytes, the magic and the header's flags, so the first window begins at byte
  // 5. Damage inside a window is named by the window's start.
  const std::string at5 = " at byte 5";
  // The literals with a zero byte are given their length, since a plain C string would end at that
  // zero. In the case of an address past what is made, 20 back from "here" at 16 would be below 0.
  // In the last case the segment of 2^32 - 10 and the 10 bytes made come to exactly 4 GiB, the
  // smallest sum refused.
  const Case cases[] = {
      {"header bits", std::string("\xD6\xC3\xC4\x00\x08", 5) + good,
       "P is damaged: its header has bits that no VCDIFF patch sets at byte 4"},
      {"an unknown secondary compressor", std::string("\xD6\xC3\xC4\x00\x01\x05", 6) + good,
       "P is damaged: it names a secondary compressor that is none of DJW, LZMA and FGK at byte 5"},
      {"a code table", std::string("\xD6\xC3\xC4\x00\x02", 5) + good,
       "P has a code table of its own, which zembrix-convert does not read (xdelta3 writes none)"},
      {"window bits", kVcdiffHead + VcdiffWindow(10, made, data, inst, addr, 0x0D),
       "P is damaged: a window has bits that no VCDIFF patch sets" + at5},
      {"a window from the target", kVcdiffHead + VcdiffWindow(10, made, data, inst, addr, 0x06),
       "P is damaged: a window copies from the target made so far, which xdelta3 neither writes nor reads" + at5},
      {"a section compressed with no compressor", kVcdiffHead + VcdiffWindow(10, made, data, inst, addr, 0x05, 1),
       "P is damaged: a window marks a section compressed, but the patch names no compressor" + at5},
      {"a delta length that is not its parts'", kVcdiffHead + longer,
       "P is damaged: a window's length is not that of its parts" + at5},
      {"cut inside the window", kVcdiffHead + good.substr(0, good.size() - 2),
       "P is damaged: a window runs past the patch's end" + at5},
      {"an address past what is made", kVcdiffHead + VcdiffWindow(10, made, data, inst, Bytes({0, 20, 9})),
       "P is damaged: a copy reads from an address at or past what the window has made" + at5},
      {"a copy past the segment", kVcdiffHead + VcdiffWindow(10, made, data, inst, Bytes({8, 3, 9})),
       "P is damaged: a copy runs past the end of the source segment" + at5},
      {"too little data", kVcdiffHead + VcdiffWindow(10, made, "xy", inst, addr),
       "P is damaged: an instruction wants more data than the window holds" + at5},
      {"data left over", kVcdiffHead + VcdiffWindow(10, made, "xyzw", inst, addr),
       "P is damaged: a window leaves data or addresses unused" + at5},
      {"too little made", kVcdiffHead + VcdiffWindow(10, made, data, Bytes({19, 3, 4, 35, 3}), Bytes({0, 3})),
       "P is damaged: the instructions make less than the window's length" + at5},
      {"a wrong checksum", kVcdiffHead + wrongAdler,
       "P does not fit F: its window at byte 5 makes bytes whose Adler-32 is " +
           std::string(HexText(Adler(made), 8).view()) + ", not " + std::string(HexText(Adler(made) ^ 1, 8).view())},
      {"a copy past the file's end", kVcdiffHead + VcdiffWindow(12, "ABCDEFGHIJK", "", Bytes({19, 11}), Bytes({0})),
       "P does not fit F: its window at byte 5 copies from bytes 0 to 11, past its end at 10"},
      {"no window: a patch cut short", kVcdiffHead, "P is damaged: it ends before its first window at byte 5"},
      // near[0] is 5 after the first copy; 5 + (2^64 - 3) wraps round to 2.
      {"a near address that wraps",
       kVcdiffHead + VcdiffWindow(10, "FGHICDEF", "", Bytes({20, 52}), Vint(5) + Vint(UINT64_MAX - 2)),
       "P is damaged: a copy reads from an address at or past what the window has made" + at5},
      {"addresses past 4 GiB", kVcdiffHead + VcdiffWindow(UINT32_MAX - 9, made, data, inst, addr),
       "P is damaged: a window's source segment and what it makes come to 4 GiB or more" + at5},
  };
  for (const auto& c : cases) EXPECT_EQ(Apply(c.patch, source).problem, c.problem) << c.what;
}

// A window's segment may reach past the file's end, and begin there, as long as no copy reads
// past it; its addresses may come up to 4 GiB.
TEST(PatchFormats, AVcdiffSegmentPastTheFilesEndIsReadWhereNoCopyReadsThere) {
  const std::string source = "ABCDEFGHIJ";
  const std::string made = "ABCxyzxyzJ";
  const std::string inst = Bytes({19, 3, 4, 35, 3, 51, 1});
  const std::string addr = Bytes({0, 3, 9});
  // One byte past the file, far past it, and the largest allowed: 2^32 - 11 plus the 10 bytes made
  // is one short of 4 GiB. The copies still work because they read only offsets 0 to 2 and 9 of
  // the segment, and the "here" address counts back from the current position however long the
  // segment is.
  for (uint64_t segment : {uint64_t{11}, uint64_t{1000}, uint64_t{UINT32_MAX - 10}}) {
    Applied a = Apply(kVcdiffHead + VcdiffWindow(segment, made, "xyz", inst, addr), source);
    EXPECT_EQ(a.problem, "") << segment;
    EXPECT_EQ(a.result, made) << segment;
  }
  // A segment that begins past the end, with nothing copied from it.
  Applied past = Apply(kVcdiffHead + VcdiffWindow(5, made, made, Bytes({1, 10}), "", 0x05, 0, 100), source);
  EXPECT_EQ(past.problem, "");
  EXPECT_EQ(past.result, made);
}
