// APS patches for N64 and GBA, built byte by byte from the formats' facts: the two told apart
// where their magics meet, every size kind, the checks of the file (wrong file, patched
// already, backwards), every kind of damage with its exact message, and the writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "formats/patch_formats.h"
#include "support/aps_by_hand.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"
#include "support/scratch_dir.h"

namespace {

// A GBA record covers a fixed 64 KiB block, so with its 4 offset bytes and two 2-byte CRC16s it
// takes 65544 bytes. The byte positions in the tests below follow from that and the 12-byte head.
constexpr size_t kBlock = 65536;

// What one run gave. An empty `problem` means success. After a refusal `made` is empty if it came
// from Made, but is the unchanged input if it came from Changed, so check `problem` first.
struct Result {
  std::string problem;
  std::string made;
  PatchFacts facts;
};

// The file the patch makes of `file`, as --apply writes it (backwards where asked).
Result Made(const std::string& patch, const std::string& file, bool backwards = false) {
  ScratchDir dir;
  OutputStream out;
  EXPECT_EQ(OpenOutput(dir.at("made"), out), 0);
  Result result;
  // "P" and "F" are the names for the patch and the file that the exact messages in the tests
  // quote.
  result.problem = MakeFile(Span(patch), Whole(file), {"P", "F", backwards}, result.facts, out);
  if (!result.problem.empty()) {
    AbandonOutput(out);
    return result;
  }
  // The output is committed before it is read back, and a refused one is abandoned above, so
  // `made` is filled only from a finished file.
  EXPECT_EQ(CommitOutput(out), 0);
  result.made = dir.read("made");
  return result;
}

// The same as a script's changes.
Result Changed(const std::string& patch, const std::string& file, bool backwards = false) {
  Result result;
  std::vector<ByteChange> changes;
  // This route yields single byte changes instead of a whole file, so it suits only patches that
  // keep the size. The changes are laid over a copy of the input to compare the result with
  // Made's.
  result.problem = ApplyPatch(Span(patch), Whole(file), {"P", "F", backwards}, result.facts, changes);
  result.made = file;
  for (const ByteChange& c : changes) result.made[c.offset] = static_cast<char>(c.now);
  return result;
}

// --- N64 -------------------------------------------------------------------------------------

std::string Simple(uint32_t size) { return "APS10" + Bytes({0, 0}) + std::string(50, '\0') + Le32(size); }

// The 78-byte head of the N64 kind. The image format stands at byte 57, the cart ID and country at
// 58, the header CRCs at 61, five zeros at 69 and the size at 74; tests index into these places. A
// `rom` shorter than 0x3F bytes would shift everything after the cart ID.
std::string OfRom(const std::string& rom, uint32_t size, int image = 1) {
  return "APS10" + Bytes({1, 0}) + std::string(50, 'd') + static_cast<char>(image) + rom.substr(0x3C, 3) +
         rom.substr(0x10, 8) + std::string(5, '\0') + Le32(size);
}

// The length is a single byte, so `data` must have 1 to 255 bytes. An empty one would write length
// 0, which marks a run.
std::string Record(uint32_t offset, const std::string& data) {
  return Le32(offset) + static_cast<char>(data.size()) + data;
}

// A length byte of 0 says that a value and a count follow instead of data, which makes every run 7
// bytes long.
std::string RunOf(uint32_t offset, int value, int count) { return Le32(offset) + Bytes({0, value, count}); }

// A z64 ROM of `size` bytes: its magic, header CRCs 01..08 and cart ID and country "NZE".
std::string Rom(size_t size = 0x100) {
  // The pattern fills what the fixed fields leave. `size` must reach past 0x3E, or the cart ID
  // replaced below would not fit.
  std::string rom = PatternBytes(size, 5);
  rom.replace(0, 4, Bytes({0x80, 0x37, 0x12, 0x40}));
  rom.replace(0x10, 8, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  rom.replace(0x3C, 3, "NZE");
  return rom;
}

// Each pair of bytes swapped.
std::string Swapped(std::string bytes) {
  // The bound is written as `i + 1 < size` so that an empty string does not wrap around and an odd
  // last byte stays where it is.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// --- GBA -------------------------------------------------------------------------------------

// The 64 KiB of `bytes` at `offset`, as far as it has them.
std::string BlockOf(const std::string& bytes, size_t offset) {
  // The test on `offset` matters because substr throws when the start lies beyond the end. A block
  // that one file lacks comes back empty instead.
  return offset < bytes.size() ? bytes.substr(offset, kBlock) : std::string();
}

// A record of the GBA kind: `from` to `to` at `offset`, XORed, with their CRC16s.
std::string GbaRecord(uint32_t offset, const std::string& from, const std::string& to) {
  // Both blocks stay clamped to what the files hold, because the CRC16s are taken over the bytes
  // that exist and not over padding. Only the XOR data is filled up to 64 KiB.
  std::string a = BlockOf(from, offset);
  std::string b = BlockOf(to, offset);
  std::string xors(kBlock, '\0');
  for (size_t i = 0; i < kBlock; ++i) {
    // A byte that one file lacks counts as 0, so the XOR is then simply the other file's byte.
    // That is what lets one record both add bytes and take them away.
    xors[i] = static_cast<char>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
  }
  // The CRC16 of `to` is in the high half, so in little-endian order the one of `from` comes
  // first: for a record at byte 12 they lie at 16 and 18. Those are the positions the damage
  // messages name.
  return Le32(offset) + Le32(uint32_t{Crc16BitByBit(b)} << 16 | Crc16BitByBit(a)) + xors;
}

// The offsets are written in the order given and are not checked, so that tests can build records
// that overlap, run backwards or lie past the end.
std::string Gba(const std::string& from, const std::string& to, std::initializer_list<uint32_t> offsets) {
  std::string patch = "APS1" + Le32(static_cast<uint32_t>(from.size())) + Le32(static_cast<uint32_t>(to.size()));
  for (uint32_t offset : offsets) patch += GbaRecord(offset, from, to);
  return patch;
}

}  // namespace

TEST(Aps, TheTwoMagicsAreToldApartByTheRecords) {
  const std::string rom = Rom();
  // A GBA patch of a file of 0x130 bytes begins "APS10" and 01 00, as an N64 patch does.
  std::string small = PatternBytes(0x130, 2);
  std::string smallNew = small;
  smallNew[3] ^= 1;
  struct Case {
    const char* what;
    std::string patch;
    const char* format;
  } cases[] = {
      {"N64, simple", Simple(8) + Record(0, "AB"), "APS-N64"},
      {"N64 kind", OfRom(rom, 0x100) + RunOf(0x40, 7, 3), "APS-N64"},
      {"N64 without records", Simple(0), "APS-N64"},
      {"N64 cut inside a record", Simple(8) + Record(0, "AB").substr(0, 6), "APS-N64"},
      {"GBA", Gba(PatternBytes(10), PatternBytes(10, 2), {0}), "APS-GBA"},
      {"GBA without records", Gba("", "", {}), "APS-GBA"},
      {"GBA that begins as N64", Gba(small, smallNew, {0}), "APS-GBA"},
      {"GBA cut", Gba(PatternBytes(10), PatternBytes(10, 2), {0}).substr(0, 100), "APS-GBA"},
  };
  for (const Case& c : cases) {
    const PatchFormatRow* row = FormatOfPatch(Span(c.patch));
    // This has to be an ASSERT, since the next line reads through `row`.
    ASSERT_NE(row, nullptr) << c.what;
    EXPECT_STREQ(row->name, c.format) << c.what;
  }
  // Proves that the case above is a real clash: the size 0x130 is stored as 30 01 00 00, and 30 is
  // the character 0, which completes "APS10" before 01 00.
  EXPECT_EQ(Gba(small, smallNew, {0}).substr(0, 7), "APS10" + Bytes({1, 0}));
  // Names are found whatever their case, and the lookup gives the very row of the table, so the
  // pointers can be compared.
  EXPECT_EQ(FormatNamed("aps-n64"), &FormatRow(PatchFormat::apsN64));
  EXPECT_EQ(FormatNamed("APS-gba"), &FormatRow(PatchFormat::apsGba));
}

TEST(ApsN64, EverySizeKindIsTheInputCutOrGrownToTheSizeWithTheRecordsOnIt) {
  const std::string file = "ABCDEFGH";
  // In the overlapping case the file goes from 11111FGH to 11221FGH to 13321FGH, so the records
  // must be applied in patch order. Sorting them by offset would give another result.
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string made;
  } cases[] = {
      {"same size, bytes and a run", Simple(8) + Record(1, "xy") + RunOf(5, 'z', 3), file, "AxyDEzzz"},
      {"grown: zeros, then a record", Simple(12) + Record(10, "!"), file, file + std::string(2, '\0') + "!" + '\0'},
      {"shrunk", Simple(5) + Record(0, "a"), file, "aBCDE"},
      {"records past the file's end", Simple(11) + Record(8, "XYZ"), file, file + "XYZ"},
      {"to 0 bytes", Simple(0), file, ""},
      {"from 0 bytes", Simple(3) + RunOf(0, 'q', 3), "", "qqq"},
      {"overlapping: the later wins", Simple(8) + Record(0, "11111") + Record(2, "22") + RunOf(1, '3', 2), file,
       "1332" + std::string("1FGH")},
      {"out of order", Simple(8) + Record(6, "gh") + Record(0, "ab"), file, "abCDEFgh"},
  };
  for (const Case& c : cases) {
    Result made = Made(c.patch, c.file);
    EXPECT_EQ(made.problem, "") << c.what;
    EXPECT_EQ(made.made, c.made) << c.what;
    // The decoder from the support header must agree with the expected bytes too, which guards
    // against a mistake in the hand-built patch or in the expectation.
    std::string byHand;
    EXPECT_TRUE(ApsN64ByHand(c.patch, c.file, byHand)) << c.what;
    EXPECT_EQ(byHand, c.made) << c.what;
    EXPECT_EQ(made.facts.targetSize, c.made.size()) << c.what;
    // The simple kind carries nothing about the file it was made from, so a success must be
    // flagged as unchecked.
    EXPECT_TRUE(made.facts.unchecked.is) << c.what;
  }
  Result script = Changed(Simple(8) + Record(1, "xy"), file);
  EXPECT_EQ(script.made, "AxyDEFGH");
  // Size 9 for an 8-byte file is refused here, though Made accepts growth: a list of byte changes
  // has no way to express a new length.
  EXPECT_EQ(Changed(Simple(9), file).problem,
            "P would make F 9 bytes long instead of 8: a patch script cannot change the size of a file");
}

TEST(ApsN64, TheSimpleKindCountsTheBytesItWritesThatTheFileHolds) {
  // Four bytes are written: x and y over B and C, then two F's over F and G. Only the F at offset
  // 5 was there already, so 1 is held.
  Result once = Changed(Simple(8) + Record(1, "xy") + RunOf(5, 'F', 2), "ABCDEFGH");
  EXPECT_EQ(once.facts.unchecked.written, 4u);
  EXPECT_EQ(once.facts.unchecked.held, 1u);
  // When every written byte is already held, the file looks patched already. It is the only sign
  // of that the simple kind can offer.
  Result twice = Changed(Simple(8) + Record(1, "xy"), "AxyDEFGH");
  EXPECT_EQ(twice.facts.unchecked.written, twice.facts.unchecked.held);
}

TEST(ApsN64, TheN64KindHoldsTheRomToItsCartIdCountryAndHeaderCrcs) {
  const std::string rom = Rom();
  std::string patched = rom;
  patched.replace(0x80, 3, "abc");
  const std::string patch = OfRom(rom, 0x100) + Record(0x80, "abc");
  Result made = Made(patch, rom);
  EXPECT_EQ(made.problem, "");
  EXPECT_EQ(made.made, patched);
  EXPECT_FALSE(made.facts.unchecked.is);
  // Both fields are read with the first byte highest: "NZE" is 4E 5A 45.
  EXPECT_EQ(made.facts.aps.cart, 0x4E5A45u);
  EXPECT_EQ(made.facts.aps.crcs, 0x0102030405060708u);

  // Each variant spoils as little as possible: the last byte of the cart field, the last byte of
  // the CRCs, or one byte in both. The message must then name just the fields that differ.
  std::string otherCart = rom;
  otherCart[0x3E] = 'P';
  std::string otherCrcs = rom;
  otherCrcs[0x17] = 9;
  std::string both = otherCart;
  both[0x10] = 0x11;
  const std::string expects = "P is for another file: it expects an N64 ROM whose ";
  struct Case {
    const char* what;
    std::string file;
    std::string problem;
  } cases[] = {
      {"cart ID and country", otherCart,
       expects + "cart ID and country (bytes 3C to 3E) are 4E 5A 45; F's are 4E 5A 50"},
      {"header CRCs", otherCrcs,
       expects + "header CRCs (bytes 10 to 17) are 01 02 03 04 05 06 07 08; F's are 01 02 03 04 05 06 07 09"},
      {"both", both,
       expects + "cart ID and country (bytes 3C to 3E) are 4E 5A 45 and whose header CRCs (bytes 10 to 17) are 01 02 "
                 "03 04 05 06 07 08; F's are 4E 5A 50 and 11 02 03 04 05 06 07 08"},
      {"too short", rom.substr(0, 0x3E),
       expects + "cart ID and country (bytes 3C to 3E) are 4E 5A 45 and whose header CRCs (bytes 10 to 17) are 01 02 "
                 "03 04 05 06 07 08; F has only 62 bytes"},
  };
  for (const Case& c : cases) {
    Result refused = Made(patch, c.file);
    EXPECT_EQ(refused.problem, c.problem) << c.what;
    // A wrong file must be reported as a misfit and not as damage to the patch, whatever the
    // wording of the message.
    EXPECT_TRUE(refused.facts.finding.misfit()) << c.what;
  }
  // The patched ROM is the file the patch makes; the ROM is not.
  EXPECT_TRUE(MakesFile(Span(patch), Whole(patched), {}));
  // The unpatched ROM has the right size, cart ID and CRCs, so the bytes the records write must be
  // what tells the two apart. The extra byte below is caught by the size.
  EXPECT_FALSE(MakesFile(Span(patch), Whole(rom), {}));
  EXPECT_FALSE(MakesFile(Span(patch), Whole(patched + "x"), {}));
}

TEST(ApsN64, ARomInAnotherByteOrderIsSeenThroughItsView) {
  const std::string rom = Rom();
  const std::string patch = OfRom(rom, 0x100) + Record(0x81, "Q");
  const std::string swappedBytes = Swapped(rom);
  PatchSource swapped = Whole(swappedBytes);
  // Tells the source that its bytes are swapped in pairs. The same bytes without this setting do
  // not fit, as the second check below shows.
  swapped.order = 1;
  PatchFacts facts;
  EXPECT_TRUE(Fits(Span(patch), swapped, {"P", "F"}));
  EXPECT_FALSE(Fits(Span(patch), Whole(Swapped(rom)), {"P", "F"}));
  std::vector<ByteChange> changes;
  EXPECT_EQ(ApplyPatch(Span(patch), swapped, {"P", "F"}, facts, changes), "");
  ASSERT_EQ(changes.size(), 1u);
  // The offset is in the order of the view, as the patch counts it. In the swapped bytes
  // themselves this byte lies at 0x80.
  EXPECT_EQ(changes[0].offset, 0x81u);
  EXPECT_EQ(changes[0].now, 'Q');
}

TEST(ApsN64, EveryKindOfDamageIsNamedWithItsByte) {
  const std::string rom = Rom();
  std::string badImage = OfRom(rom, 0x100);
  // Byte 57 is the image format: 5 bytes of magic, 2 of type and encoding and 50 of description
  // come before it.
  badImage[57] = 2;
  // The simple head is 61 bytes long, so a fault in the first record is reported at 61. The run of
  // 0 follows a 6-byte record and is reported at 67. A patch that is too short is reported at its
  // own length.
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  } cases[] = {
      {"too short", Simple(8).substr(0, 60), "P is damaged: it is too short at byte 60"},
      {"N64 kind too short", OfRom(rom, 0x100).substr(0, 70), "P is damaged: it is too short at byte 70"},
      {"type", "APS10" + Bytes({2, 0}) + std::string(54, '\0'),
       "P is damaged: its patch type is neither 0 (simple) nor 1 (N64) at byte 5"},
      {"encoding", "APS10" + Bytes({0, 1}) + std::string(54, '\0'),
       "P is damaged: its encoding method is not 0 at byte 6"},
      {"image format", badImage, "P is damaged: its image format is neither 0 (v64) nor 1 (z64) at byte 57"},
      {"record cut in its head", Simple(8) + Le32(0), "P is damaged: a record runs past the patch's end at byte 61"},
      {"record cut in its bytes", Simple(8) + Record(0, "abc").substr(0, 7),
       "P is damaged: a record runs past the patch's end at byte 61"},
      {"run cut", Simple(8) + RunOf(0, 1, 2).substr(0, 6),
       "P is damaged: a record runs past the patch's end at byte 61"},
      {"run of 0", Simple(8) + Record(0, "a") + RunOf(1, 1, 0),
       "P is damaged: a run record has a count of 0 at byte 67"},
      {"record past the size", Simple(8) + Record(7, "ab"),
       "P is damaged: a record writes past the size it gives the file at byte 61"},
      {"run past the size", Simple(4) + RunOf(2, 1, 3),
       "P is damaged: a record writes past the size it gives the file at byte 61"},
  };
  for (const Case& c : cases) {
    // Even a patch with an unknown type or a cut head must still be recognised as this format, or
    // the user would not get the message that names the damage.
    ASSERT_STREQ(FormatOfPatch(Span(c.patch))->name, "APS-N64") << c.what;
    // The 8-byte file is no N64 ROM, so the N64-kind cases also prove that damage is reported
    // before a misfit of the file.
    EXPECT_EQ(Made(c.patch, "ABCDEFGH").problem, c.problem) << c.what;
  }
}

TEST(ApsN64, TheWriterCopiesTheHeaderOfAnN64RomAndWritesRuns) {
  const std::string rom = Rom(0x400);
  std::string now = rom;
  // The changes cover a long run, a short record that is not a run, and growth that starts with
  // zeros.
  now.replace(0x100, 300, std::string(300, '\x77'));
  now.replace(0x300, 2, "hi");
  now += std::string(10, '\0') + "end";
  // The image format expected in the patch is 1 for z64 and 0 for v64. Here -1 stands for a file
  // whose first byte is spoiled, so that it is not taken for a ROM.
  for (const auto& [old, image, order] : {std::tuple{rom, 1, "z64"}, std::tuple{Swapped(rom), 0, "v64"},
                                          std::tuple{std::string(rom).replace(0, 1, "x"), -1, "none"}}) {
    SCOPED_TRACE(order);
    // Only the first 0x400 bytes are swapped, to match `old`; the 13 added bytes are appended as
    // they are. The spoiled first byte is put into the target too, so that it does not become a
    // change of its own.
    std::string target = image == 0 ? Swapped(now.substr(0, 0x400)) + now.substr(0x400) : now;
    if (image < 0) target.replace(0, 1, "x");
    std::string patch;
    ASSERT_EQ(MakePatch(PatchFormat::apsN64, Whole(old), {Span(target), nullptr, {}}, {}, {"P", "OLD"}, patch), "");
    // Without a ROM magic the writer falls back to the simple kind, type 0, which has no header
    // fields to check.
    EXPECT_EQ(patch.substr(0, 7), "APS10" + Bytes({image < 0 ? 0 : 1, 0}));
    if (image >= 0) {
      EXPECT_EQ(patch[57], image);
      // The fields are compared with the raw bytes of `old`, so for a v64 file they are copied in
      // its own swapped order and not turned into z64 order.
      EXPECT_EQ(patch.substr(58, 3), old.substr(0x3C, 3));
      EXPECT_EQ(patch.substr(61, 8), old.substr(0x10, 8));
    }
    std::string byHand;
    ASSERT_TRUE(ApsN64ByHand(patch, old, byHand));
    EXPECT_TRUE(byHand == target);
    // 300 bytes of one value are two runs (255 and 45), not 300 bytes.
    EXPECT_LT(patch.size(), 140u);
  }
}

TEST(ApsGba, EverySizeKindBothWays) {
  const std::string a = PatternBytes(3 * kBlock + 100, 1);
  std::string same = a;
  same[5] ^= 0x40;
  same[2 * kBlock + 7] ^= 1;
  const std::string grown = a + PatternBytes(kBlock + 5, 9);
  const std::string shrunk = a.substr(0, kBlock + 3) + "x";
  // Records are needed for blocks that only one file has: the shrunk case lists blocks 2 and 3,
  // which its target lacks, because going backwards needs their bytes. Growth by zeros needs no
  // record, since a missing byte counts as 0 and the head gives the size.
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    std::initializer_list<uint32_t> offsets;
  } cases[] = {
      {"same size", a, same, {0, 2 * kBlock}},
      {"grown", a, grown, {3 * kBlock, 4 * kBlock}},
      {"shrunk", a, shrunk, {kBlock, 2 * kBlock, 3 * kBlock}},
      {"from 0 bytes", "", "abc", {0}},
      {"to 0 bytes", "abc", "", {0}},
      {"0 bytes, no record", "", "", {}},
      {"grown by zeros only, no record", "abc", std::string("abc") + std::string(9, '\0'), {}},
  };
  for (const Case& c : cases) {
    std::string patch = Gba(c.from, c.to, c.offsets);
    Result made = Made(patch, c.from);
    EXPECT_EQ(made.problem, "") << c.what;
    // The contents are compared with EXPECT_TRUE so that a failure does not print strings of some
    // 200,000 bytes.
    EXPECT_TRUE(made.made == c.to) << c.what;
    EXPECT_FALSE(made.facts.backwards) << c.what;
    // The same patch works in both directions because XOR undoes itself; only the two sizes and
    // the two CRC16s change roles.
    Result back = Made(patch, c.to, true);
    EXPECT_EQ(back.problem, "") << c.what << ", backwards";
    EXPECT_TRUE(back.made == c.from) << c.what << ", backwards";
    EXPECT_TRUE(back.facts.backwards) << c.what;
    if (c.from.size() == c.to.size()) {
      EXPECT_TRUE(Changed(patch, c.from).made == c.to) << c.what;
      EXPECT_TRUE(Changed(patch, c.to, true).made == c.from) << c.what;
    }
  }
}

TEST(ApsGba, TheFileIsHeldToItsSizeAndEachBlocksCrc16) {
  const std::string a = PatternBytes(2 * kBlock, 1);
  std::string b = a;
  b[kBlock + 1] ^= 0x10;
  const std::string patch = Gba(a, b, {kBlock});
  std::string other = a;
  other[kBlock + 9] ^= 1;
  // Four hex digits and the closing zero byte.
  char expected[5];
  char found[5];
  std::snprintf(expected, sizeof expected, "%04X", Crc16BitByBit(a.substr(kBlock)));
  std::snprintf(found, sizeof found, "%04X", Crc16BitByBit(other.substr(kBlock)));
  EXPECT_EQ(Made(patch, other).problem,
            std::string("P is for another file: the 64 KiB at byte 65536 of F have CRC16 ") + found +
                ", where it expects " + expected);
  EXPECT_EQ(Made(patch, a + "x").problem, "P is for another file: it expects 131072 bytes; F has 131073 bytes");
  // A block outside the patch is not checked.
  std::string outside = a;
  // Byte 3 is in block 0, for which the patch has no record, so the change goes unnoticed and is
  // carried into the result.
  outside[3] ^= 1;
  std::string made = outside;
  made[kBlock + 1] ^= 0x10;
  EXPECT_EQ(Made(patch, outside).made, made);
  // The patched file is the file the patch makes; backwards, the one it is made from.
  EXPECT_TRUE(Made(patch, b).facts.finding.misfit());
  EXPECT_TRUE(MakesFile(Span(patch), Whole(b), {}));
  EXPECT_FALSE(MakesFile(Span(patch), Whole(a), {}));
  PatchFacts backwards;
  // MakesFile takes the direction from the facts, so this setting makes it test for the file the
  // patch was made from.
  backwards.backwards = true;
  EXPECT_TRUE(MakesFile(Span(patch), Whole(a), backwards));
  EXPECT_EQ(Made(patch, a, true).problem.rfind("P is for another file: the 64 KiB at byte 65536 of F have CRC16 ", 0),
            0u);
}

TEST(ApsGba, ABlockPastAnEndHasTheCrc16OfWhatIsThereOrOfItZeroPadded) {
  const std::string a = PatternBytes(100, 1);
  const std::string b = PatternBytes(90, 2);
  // The writer's clamped CRC16s, and the same patch with the zero-padded ones.
  std::string clamped = Gba(a, b, {0});
  std::string padded = clamped;
  std::string a64 = a + std::string(kBlock - a.size(), '\0');
  std::string b64 = b + std::string(kBlock - b.size(), '\0');
  // Both CRC16s are replaced at once: they lie at byte 16, after the 12-byte head and the 4-byte
  // offset. Only the checksums differ between the two patches, and each must work in both
  // directions.
  padded.replace(16, 4, Le32(uint32_t{Crc16BitByBit(b64)} << 16 | Crc16BitByBit(a64)));
  for (const std::string& patch : {clamped, padded}) {
    EXPECT_EQ(Made(patch, a).made, b);
    EXPECT_EQ(Made(patch, b, true).made, a);
  }
}

TEST(ApsGba, EveryKindOfDamageIsNamedWithItsByte) {
  const std::string a = PatternBytes(2 * kBlock, 1);
  std::string b = a;
  b[0] ^= 1;
  b[kBlock] ^= 1;
  const std::string patch = Gba(a, b, {0, kBlock});
  std::string flipped = patch;
  // This is XOR byte 500 of the first record. The input block still has the CRC16 expected of it,
  // so only the block made from it fails, and the fault is laid on the patch at byte 18.
  flipped[12 + 8 + 500] ^= 4;
  std::string flippedSecond = patch;
  // The second record begins at 12 + 65544 = 65556, and its CRC16 of the result is 6 bytes
  // further, at 65562.
  flippedSecond[12 + kBlock + 8 + 8 + 1] ^= 4;
  std::string backwardsFlip = patch;
  // Going backwards, the block made is the old one, so the CRC16 that fails is the first of the
  // two, at byte 16.
  backwardsFlip[12 + 8 + 9] ^= 1;
  const std::string first = Gba(a, b, {0});
  // Most record faults show at 65556, where the second record starts. An offset of kBlock - 1
  // overlaps the first block by one byte, and 2 * kBlock is exactly the size of both files, which
  // already counts as past the end.
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    bool backwards;
    std::string problem;
  } cases[] = {
      {"too short", "APS1" + Le32(0), a, false, "P is damaged: it is too short at byte 8"},
      {"a record cut", patch.substr(0, patch.size() - 1), a, false,
       "P is damaged: its records are not whole (65544 bytes each) at byte 65556"},
      {"a record's XOR byte", flipped, a, false,
       "P is damaged: a block it makes does not have the CRC16 it promises at byte 18"},
      {"the second record's", flippedSecond, a, false,
       "P is damaged: a block it makes does not have the CRC16 it promises at byte 65562"},
      {"backwards", backwardsFlip, b, true,
       "P is damaged: a block it makes does not have the CRC16 it promises at byte 16"},
      {"records out of order", Gba(a, b, {kBlock, 0}), a, false,
       "P is damaged: a record does not begin past the 64 KiB of the one before it at byte 65556"},
      {"records overlapping", first + GbaRecord(kBlock - 1, a, b), a, false,
       "P is damaged: a record does not begin past the 64 KiB of the one before it at byte 65556"},
      {"a record past both ends", first + GbaRecord(2 * kBlock, a, b), a, false,
       "P is damaged: a record begins past the end of both files at byte 65556"},
  };
  for (const Case& c : cases) {
    ASSERT_STREQ(FormatOfPatch(Span(c.patch))->name, "APS-GBA") << c.what;
    EXPECT_EQ(Made(c.patch, c.file, c.backwards).problem, c.problem) << c.what;
  }
}

TEST(ApsGba, TheWriterXorsEveryBlockThatDiffersWithItsCrc16s) {
  const std::string a = PatternBytes(3 * kBlock + 10, 1);
  // The target ends 4 bytes into block 2, so block 3 exists only in the old file. It still gets a
  // record, or the patch could not restore those 10 bytes backwards.
  std::string b = a.substr(0, 2 * kBlock + 4);
  b[kBlock + 77] ^= 0x21;
  std::string patch;
  ASSERT_EQ(MakePatch(PatchFormat::apsGba, Whole(a), {Span(b), nullptr, {}}, {}, {"P", "OLD"}, patch), "");
  // Block 0 is alike; blocks 1 (a byte), 2 (cut short) and 3 (only OLD's) differ.
  EXPECT_EQ(patch, Gba(a, b, {kBlock, 2 * kBlock, 3 * kBlock}));
  std::string made;
  EXPECT_TRUE(ApsGbaByHand(patch, a, made));
  EXPECT_TRUE(made == b);
  EXPECT_TRUE(ApsGbaByHand(patch, b, made, true));
  EXPECT_TRUE(made == a);
}

TEST(Aps, ACutPatchIsRefusedWhereverItIsCutButAtARecordsEnd) {
  // N64: every cut is damage, but one at the end of a record, which leaves a shorter patch that
  // no count or checksum can tell.
  const std::string rom = Rom();
  const std::string n64 = OfRom(rom, 0x104) + Record(0x80, "abc") + RunOf(0x90, 1, 9) + Record(0x100, "tail");
  // The head ends at 78, the 8-byte record at 86 and the 7-byte run at 93.
  const size_t ends[] = {78, 86, 93, n64.size()};
  for (size_t cut = 0; cut < n64.size(); ++cut) {
    std::string problem = Made(n64.substr(0, cut), rom).problem;
    bool atEnd = std::find(std::begin(ends), std::end(ends), cut) != std::end(ends);
    EXPECT_EQ(problem.empty(), atEnd) << cut << ": " << problem;
    // Each message must stay on one line.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << cut;
  }
  // GBA: a cut anywhere but between records leaves records that are not whole.
  const std::string a = PatternBytes(2 * kBlock, 1);
  std::string b = a;
  b[3] ^= 1;
  b[kBlock + 3] ^= 1;
  const std::string gba = Gba(a, b, {0, kBlock});
  // Every cut is tried up to byte 40, which takes in the head and the start of the first record;
  // after that, steps of 997 keep the test quick. They go from 64845 to 65842 and so miss 65556,
  // the end of the first record, where a cut would be accepted.
  for (size_t cut = 0; cut < gba.size(); cut += cut < 40 ? 1 : 997) {
    if (cut == 12) continue;  // the end of the head: a patch of no records
    std::string problem = Made(gba.substr(0, cut), a).problem;
    EXPECT_FALSE(problem.empty()) << cut;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << cut;
  }
  // Cut exactly after the first record, the patch is valid and changes block 0 only.
  EXPECT_EQ(Made(gba.substr(0, 12 + kBlock + 8), a).made, b.substr(0, kBlock) + a.substr(kBlock));
}

TEST(ApsGba, AFlippedBitInARecordIsRefused) {
  const std::string a = PatternBytes(2 * kBlock + 10, 1);
  std::string b = a;
  b[7] ^= 1;
  b[2 * kBlock + 1] ^= 1;
  const std::string patch = Gba(a, b, {0, 2 * kBlock});
  for (size_t at = 12; at < patch.size(); at += at < 40 ? 1 : 509) {
    // XOR bytes past the end of both files make nothing either way.
    size_t inRecord = (at - 12) % (kBlock + 8);
    // The two records are for blocks 0 and 2, so the record's index times 2 * kBlock gives its
    // offset in the file.
    uint64_t offset = (at - 12) / (kBlock + 8) * 2 * kBlock;
    // The 8 bytes of a record's head are always tried; an XOR byte is tried only if it falls
    // inside the file.
    if (inRecord >= 8 && offset + inRecord - 8 >= a.size()) continue;
    for (int bit : {0, 7}) {
      std::string flipped = patch;
      flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
      std::string problem = Made(flipped, a).problem;
      // Only a refusal is asked for, not its wording: a flip in the expected input CRC16 looks
      // like a wrong file, while one in the XOR data looks like damage.
      EXPECT_FALSE(problem.empty()) << at << ", bit " << bit;
      EXPECT_EQ(problem.find('\n'), std::string::npos) << at;
    }
  }
}
