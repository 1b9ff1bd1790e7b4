// The patch maker: of every kind of pair, in every format, level and coder, the patch is kept and
// makes NEW, read by its format's reader and applied by hand as the format says; UPS and BPS
// carry the CRC-32s zlib gives, VCDIFF names its coder and its files; the check that keeps a
// patch keeps one with a byte damaged only where it still gives NEW, and says why it refuses;
// IPS writes its own forms and refuses what it cannot reach.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/aps_by_hand.h"
#include "support/by_hand.h"
#include "support/in_memory.h"
#include "support/maker_pairs.h"
#include "support/scratch_dir.h"
#include "text/text_helpers.h"

namespace {

const PatchNames kNames = {"P", "OLD"};

bool ApsGbaForwardsByHand(const std::string& patch, const std::string& old, std::string& made) {
  return ApsGbaByHand(patch, old, made);
}

MakeSettings SettingsOf(const MakerSetting& setting) {
  MakeSettings settings{.level = setting.level};
  if (setting.coder == "none") settings.coder = VcdiffCoder::none;
  if (setting.coder == "djw") settings.coder = VcdiffCoder::djw;
  return settings;
}

// The file the patch makes of `old`, as zembrix-convert --apply writes it (with --reverse where
// `backwards`): empty, or the problem.
std::string Made(const std::string& patch, const std::string& old, std::string& made, bool backwards = false) {
  ScratchDir dir;
  OutputStream out;
  if (OpenOutput(dir.at("made"), out) != 0) return "cannot write " + dir.at("made");
  PatchFacts facts;
  std::string problem = MakeFile(Span(patch), Whole(old), {"P", "OLD", backwards}, facts, out);
  if (!problem.empty()) {
    AbandonOutput(out);
    return problem;
  }
  if (CommitOutput(out) != 0) return "cannot commit " + dir.at("made");
  made = dir.read("made");
  return {};
}

// The same file as a script's changes, where the sizes agree.
std::string Changed(const std::string& patch, const std::string& old, std::string& made) {
  std::vector<ByteChange> changes;
  PatchFacts facts;
  std::string problem = ApplyPatch(Span(patch), Whole(old), kNames, facts, changes);
  made = old;
  for (const ByteChange& c : changes) made[c.offset] = static_cast<char>(c.now);
  return problem;
}

uint32_t ZlibCrc(const std::string& bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(length)));
}

uint32_t Le32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// UPS and BPS end with the CRC-32s of OLD, of NEW and of the patch before them.
void ExpectSealedCrcs(const std::string& patch, const MakerPair& pair, const std::string& what) {
  ASSERT_GE(patch.size(), 16u) << what;
  size_t end = patch.size();
  EXPECT_EQ(Le32At(patch, end - 12), ZlibCrc(pair.old, pair.old.size())) << what << ": OLD's CRC-32";
  EXPECT_EQ(Le32At(patch, end - 8), ZlibCrc(pair.now, pair.now.size())) << what << ": NEW's CRC-32";
  EXPECT_EQ(Le32At(patch, end - 4), ZlibCrc(patch, end - 4)) << what << ": the patch's own CRC-32";
}

// VCDIFF's head: the magic, the indicator (an application header, and a secondary compressor
// unless -S none), the compressor's number (DJW 1, LZMA 2) and the application header.
std::string VcdiffHead(const std::string& coder, const std::string& names) {
  std::string head("\xD6\xC3\xC4\x00", 4);
  if (coder == "none") {
    head += '\x04';
  } else {
    head += '\x05';
    head += coder == "djw" ? '\x01' : '\x02';
  }
  return head + static_cast<char>(names.size()) + names;
}

}  // namespace

TEST(PatchMaker, EveryPairMakesNewInEveryFormatLevelAndCoder) {
  const std::vector<MakerPair> pairs = MakerPairs();
  for (const MakerSetting& setting : MakerSettings()) {
    const PatchFormatRow& row = *FormatNamed(setting.format);
    for (const MakerPair& pair : pairs) {
      std::string what = setting.shown() + ", " + pair.what;
      std::string patch;
      ASSERT_EQ(MakePatch(row.format, Whole(pair.old, "old.bin"), {Span(pair.now), nullptr, "new.bin"},
                          SettingsOf(setting), kNames, patch),
                "")
          << what;
      EXPECT_EQ(patch.rfind(row.magic, 0), 0u) << what;
      std::string made;
      EXPECT_EQ(Made(patch, pair.old, made), "") << what;
      EXPECT_TRUE(made == pair.now) << what << ": the reader makes another file";
      if (pair.old.size() == pair.now.size()) {
        EXPECT_EQ(Changed(patch, pair.old, made), "") << what;
        EXPECT_TRUE(made == pair.now) << what << ": the script's changes make another file";
      }
      bool (*byHand)(const std::string&, const std::string&, std::string&) =
          row.format == PatchFormat::ips      ? IpsByHand
          : row.format == PatchFormat::ups    ? UpsByHand
          : row.format == PatchFormat::bps    ? BpsByHand
          : row.format == PatchFormat::apsN64 ? ApsN64ByHand
          : row.format == PatchFormat::apsGba ? ApsGbaForwardsByHand
                                              : nullptr;
      if (byHand != nullptr) {
        made.clear();
        EXPECT_TRUE(byHand(patch, pair.old, made)) << what << ": the patch breaks a rule of its format";
        EXPECT_TRUE(made == pair.now) << what << ": applied as the format says, it makes another file";
      }
      if (row.format == PatchFormat::ups || row.format == PatchFormat::bps) ExpectSealedCrcs(patch, pair, what);
      // UPS and APS-GBA work both ways: applied backwards to NEW, the patch gives OLD.
      if (row.reversible) {
        EXPECT_EQ(Made(patch, pair.now, made, true), "") << what << ", backwards";
        EXPECT_TRUE(made == pair.old) << what << ": backwards, it makes another file";
      }
      if (row.format == PatchFormat::vcdiff) {
        std::string head = VcdiffHead(setting.coder, "new.bin//old.bin/");
        EXPECT_EQ(patch.substr(0, head.size()), head) << what;
      }
      if (row.format == PatchFormat::bps || row.format == PatchFormat::vcdiff) {
        EXPECT_LE(patch.size(), pair.most) << what << ": what NEW shares is not copied";
      }
    }
  }
}

TEST(PatchMaker, AVcdiffNamesNewAsOldsNamePatchedWhereTheirNamesAreOne) {
  const std::string old = TextBytes(2000, 1);
  const std::string now = old + "more";
  struct Case {
    std::string_view oldName;
    std::string_view newName;
    std::string names;
  };
  const Case cases[] = {
      {"game.bin", "fixed.bin", "fixed.bin//game.bin/"},
      {"game.bin", "game.bin", "game.bin.patched//game.bin/"},
      {"game.bin", "", "game.bin.patched//game.bin/"},
  };
  for (const auto& c : cases) {
    std::string patch;
    ASSERT_EQ(MakePatch(PatchFormat::vcdiff, Whole(old, c.oldName), {Span(now), nullptr, c.newName}, {}, kNames, patch),
              "")
        << c.names;
    EXPECT_EQ(patch.substr(0, 7 + c.names.size()), VcdiffHead("lzma", c.names)) << c.names;
  }
}

// A writer's fault shows as a patch that is not the one it should be. The check MakePatch makes
// of every patch it made keeps a patch only where it gives NEW: with any one of its bytes
// damaged, it is refused, or it still gives NEW (a VCDIFF's names, another form of the same
// instruction, a length its coder never reaches). Every byte of an IPS patch counts, and UPS and
// BPS seal every byte with their own CRC-32: of those, none is kept.
TEST(PatchMaker, ADamagedPatchIsKeptOnlyWhereItStillGivesNew) {
  const std::string old = TextBytes(3000, 2);
  std::string now = old.substr(0, 1000) + "a few bytes put in" + old.substr(1000) + "and some at the end";
  now[10] = '#';
  now[2500] = '#';
  for (const MakerSetting& setting : MakerSettings()) {
    if (setting.level != 0) continue;
    const PatchFormatRow& row = *FormatNamed(setting.format);
    std::string patch;
    NewFile made{Span(now), nullptr, "new.bin"};
    ASSERT_EQ(MakePatch(row.format, Whole(old, "old.bin"), made, SettingsOf(setting), kNames, patch), "")
        << setting.shown();
    ASSERT_EQ(CheckMadePatch(row.format, Span(patch), Whole(old), made, kNames), "") << setting.shown();
    int kept = 0;
    int wrong = 0;
    std::string first;
    for (size_t at = 0; at < patch.size(); ++at) {
      for (int damage : {0x01, 0x80, 0xFF}) {
        std::string damaged = patch;
        damaged[at] = static_cast<char>(damaged[at] ^ damage);
        if (!CheckMadePatch(row.format, Span(damaged), Whole(old), made, kNames).empty()) continue;
        ++kept;
        std::string again;
        if (Made(damaged, old, again).empty() && again == now) continue;
        if (wrong++ == 0) first = "byte " + std::to_string(at) + " XOR " + std::to_string(damage);
      }
    }
    EXPECT_EQ(wrong, 0) << setting.shown() << ": kept, yet they give another file, the first with " << first;
    if (row.format != PatchFormat::vcdiff) {
      EXPECT_EQ(kept, 0) << setting.shown();
    }
  }
}

namespace {

// Where a VCDIFF's first window stands, and where its Adler-32 does.
size_t IntegerEnd(const std::string& patch, size_t at) {
  while (static_cast<unsigned char>(patch[at]) & 0x80) ++at;
  return at + 1;
}

size_t FirstWindow(const std::string& patch) {
  size_t at = 4;
  bool secondary = (patch[at++] & 0x01) != 0;
  if (secondary) ++at;
  size_t names = static_cast<unsigned char>(patch[at]);
  return at + 1 + names;
}

size_t AdlerAt(const std::string& patch) {
  size_t at = FirstWindow(patch);
  bool fromSource = (patch[at++] & 0x01) != 0;
  if (fromSource) at = IntegerEnd(patch, IntegerEnd(patch, at));
  at = IntegerEnd(patch, IntegerEnd(patch, at)) + 1;
  for (int i = 0; i < 3; ++i) at = IntegerEnd(patch, at);
  return at;
}

std::string Hex8(uint32_t value) { return std::string(HexText(value, 8).view()); }

}  // namespace

TEST(PatchMaker, TheCheckOfAMadePatchSaysWhyItIsNotKept) {
  const std::string old = TextBytes(3000, 3);
  const std::string now = old.substr(0, 2000) + "changed" + old.substr(2007);
  struct Case {
    const char* what;
    PatchFormat made;
    VcdiffCoder coder;
    PatchFormat checked;
    // Damages the patch, and gives the line that refuses it.
    std::string (*damage)(std::string& patch);
    // Checked against NEW with these bytes after it.
    std::string more = "";
  };
  const Case cases[] = {
      {"IPS: its magic", PatchFormat::ips, VcdiffCoder::none, PatchFormat::ips,
       [](std::string& patch) {
         patch[0] = 'Q';
         return std::string(
             "the IPS patch made does not read back (P is no IPS, UPS, BPS, VCDIFF, PPF, EBP, RUP, APS-N64, APS-GBA, "
             "PMSR, IPS32 or BDF patch: it "
             "begins "
             "with neither PATCH, UPS1, BPS1, the bytes D6 C3 C4 00, PPF, NINJA2, APS10, APS1, PMSR, IPS32 nor "
             "BSDIFF40; a DPS "
             "patch is "
             "known by its "
             "name, "
             "which ends in .dps): none is written");
       }},
      {"IPS: the last byte it writes", PatchFormat::ips, VcdiffCoder::none, PatchFormat::ips,
       [](std::string& patch) {
         patch[patch.size() - 4] ^= 1;
         return std::string("the IPS patch made does not give NEW when it is read back: none is written");
       }},
      {"UPS: its own CRC-32", PatchFormat::ups, VcdiffCoder::none, PatchFormat::ups,
       [](std::string& patch) {
         size_t end = patch.size() - 4;
         patch.back() ^= 0x10;
         return "the UPS patch made does not read back (P is damaged: its own CRC-32 is " + Hex8(Le32At(patch, end)) +
                ", but its bytes give " + Hex8(ZlibCrc(patch, end)) + " at byte " + std::to_string(end) +
                "): none is written";
       }},
      {"BPS: begins as a UPS patch", PatchFormat::bps, VcdiffCoder::none, PatchFormat::bps,
       [](std::string& patch) {
         patch[0] = 'U';
         return std::string("the BPS patch made reads back as a UPS patch: none is written");
       }},
      {"a whole UPS patch checked as BPS", PatchFormat::ups, VcdiffCoder::none, PatchFormat::bps,
       [](std::string&) { return std::string("the BPS patch made reads back as a UPS patch: none is written"); }},
      {"VCDIFF: its window's Adler-32", PatchFormat::vcdiff, VcdiffCoder::none, PatchFormat::vcdiff,
       [](std::string& patch) {
         size_t at = AdlerAt(patch);
         uint32_t stored = 0;
         for (size_t i = 0; i < 4; ++i) stored = stored << 8 | static_cast<unsigned char>(patch[at + i]);
         patch[at + 3] ^= 1;
         return "the VCDIFF patch made does not read back (P does not fit OLD: its window at byte " +
                std::to_string(FirstWindow(patch)) + " makes bytes whose Adler-32 is " + Hex8(stored) + ", not " +
                Hex8(stored ^ 1) + "): none is written";
       }},
      {"BPS: NEW is longer than what it makes", PatchFormat::bps, VcdiffCoder::none, PatchFormat::bps,
       [](std::string&) {
         return std::string(
             "the BPS patch made does not give NEW when it is read back: none is "
             "written");
       },
       "x"},
      {"VCDIFF: NEW is longer than what it makes", PatchFormat::vcdiff, VcdiffCoder::lzma, PatchFormat::vcdiff,
       [](std::string&) {
         return std::string(
             "the VCDIFF patch made does not give NEW when it is read back: none is "
             "written");
       },
       "x"},
  };
  for (const auto& c : cases) {
    std::string patch;
    NewFile made{Span(now), nullptr, "new.bin"};
    ASSERT_EQ(MakePatch(c.made, Whole(old, "old.bin"), made, {.coder = c.coder}, kNames, patch), "") << c.what;
    std::string expected = c.damage(patch);
    std::string longer = now + c.more;
    EXPECT_EQ(CheckMadePatch(c.checked, Span(patch), Whole(old), {Span(longer), nullptr, "new.bin"}, kNames), expected)
        << c.what;
  }
}

// IPS reaches offset FFFFFF: a change there is held, one past it is not, nor a size past it to
// cut or grow to; the other formats hold them all.
// `count` bytes of two values by turns, which no run record holds.
std::string Alternating(size_t count) {
  std::string bytes(count, '\x33');
  for (size_t i = 1; i < count; i += 2) bytes[i] = '\x44';
  return bytes;
}

TEST(PatchMaker, IpsHoldsChangesUpToOffsetFFFFFFAndNoFurther) {
  constexpr size_t kReach = 0x1000000;
  const std::string old(kReach + 4096, '\x11');
  struct Case {
    const char* what;
    std::string now;
    std::string problem;
  };
  auto changedAt = [&](size_t at) {
    std::string now = old;
    now[at] = '\x22';
    return now;
  };
  const std::string tooFar = "an IPS patch reaches offsets up to FFFFFF, and NEW needs offset ";
  const std::string others = ": UPS, BPS, VCDIFF, PPF, RUP, APS-N64 and APS-GBA can hold it";
  // PPF cannot make a file shorter.
  const std::string shrinking = ": UPS, BPS, VCDIFF, RUP, APS-N64 and APS-GBA can hold it";
  const Case cases[] = {
      {"a change at FFFFFF", changedAt(kReach - 1), ""},
      {"a change at 1000000", changedAt(kReach), tooFar + "1000000" + others},
      {"cut to FFFFFF bytes", old.substr(0, kReach - 1), ""},
      {"cut to 1000000 bytes, a size its three bytes cannot hold", old.substr(0, kReach),
       tooFar + "1000000" + shrinking},
      {"grown by bytes of 0", old + std::string(10, '\0'), tooFar + "100100A" + others},
      // One run of changes from FFFFF0 on, longer than a record: its second record would begin
      // past FFFFFF.
      {"a run that begins in reach and goes on past it", old.substr(0, kReach - 16) + Alternating(0x10020),
       tooFar + "100FFEF" + others},
  };
  for (const auto& c : cases) {
    for (PatchFormat format : {PatchFormat::ips, PatchFormat::ups, PatchFormat::bps, PatchFormat::vcdiff}) {
      std::string patch = "left from before";
      std::string problem =
          MakePatch(format, Whole(old, "old.bin"), {Span(c.now), nullptr, "new.bin"}, {.level = 1}, kNames, patch);
      if (format != PatchFormat::ips || c.problem.empty()) {
        EXPECT_EQ(problem, "") << c.what << ", " << FormatRow(format).name;
        std::string made;
        EXPECT_EQ(Made(patch, old, made), "") << c.what << ", " << FormatRow(format).name;
        EXPECT_TRUE(made == c.now) << c.what << ", " << FormatRow(format).name;
        continue;
      }
      EXPECT_EQ(problem, c.problem) << c.what;
      EXPECT_EQ(patch, "") << c.what;
    }
  }
}

// IPS's own forms: a file cut short, or grown by zeros, is the size after the end marker; a
// stretch of one value is a run record, one of more than 65,535 bytes two.
TEST(PatchMaker, IpsCutsAndGrowsByTheSizeAfterItsEndAndRepeatsByRunRecords) {
  const std::string old = TextBytes(70000, 4);
  auto replaced = [&](size_t at, size_t count, char value) {
    std::string now = old;
    now.replace(at, count, std::string(count, value));
    return now;
  };
  struct Case {
    const char* what;
    std::string now;
    std::string patch;
  };
  const Case cases[] = {
      {"cut to 5 bytes", old.substr(0, 5), std::string("PATCHEOF\x00\x00\x05", 11)},
      {"grown by 3 bytes of 0", old + std::string(3, '\0'), std::string("PATCHEOF\x01\x11\x73", 11)},
      {"20 bytes of one value", replaced(10, 20, '#'), std::string("PATCH\x00\x00\x0A\x00\x00\x00\x14#EOF", 16)},
      {"70,000 bytes of one value", replaced(0, 70000, '#'),
       std::string("PATCH\x00\x00\x00\x00\x00\xFF\xFF#\x00\xFF\xFF\x00\x00\x11\x71#EOF", 24)},
  };
  for (const auto& c : cases) {
    std::string patch;
    ASSERT_EQ(MakePatch(PatchFormat::ips, Whole(old), {Span(c.now), nullptr, {}}, {}, kNames, patch), "") << c.what;
    EXPECT_EQ(patch, c.patch) << c.what;
  }
}

// A VCDIFF window copies only from OLD and from what it makes itself: where NEW repeats, in a
// later window, bytes that an earlier one copied from OLD, the copy is made of OLD's bytes again
// (and of the earlier window's few added bytes), not added whole.
TEST(PatchMaker, AVcdiffWindowMakesAgainWhatAnEarlierOneCopiedFromOld) {
  // Bytes that do not compress: a repeat added whole costs about as much as it is long.
  std::string old(size_t{1} << 20, '\0');
  uint32_t x = 2463534242u;
  for (char& byte : old) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<char>(x);
  }
  std::string edited = old;
  for (size_t at = 4099; at < edited.size(); at += 5231) edited[at] = static_cast<char>(edited[at] ^ 0x5A);
  // The edited copy, a long run that fills the first window, and the edited copy again in the
  // second: its best match is NEW's first one, which has the same edits.
  const std::string now = edited + std::string((size_t{15} << 19), '\0') + edited;
  for (const char* coder : {"none", "lzma", "djw"}) {
    std::string patch;
    MakeSettings settings = SettingsOf({"vcdiff", 0, coder});
    ASSERT_EQ(
        MakePatch(PatchFormat::vcdiff, Whole(old, "old.bin"), {Span(now), nullptr, "new.bin"}, settings, kNames, patch),
        "")
        << coder;
    EXPECT_LT(patch.size(), size_t{32} << 10) << coder;
    std::string made;
    EXPECT_EQ(Made(patch, old, made), "") << coder;
    EXPECT_TRUE(made == now) << coder;
  }
}
