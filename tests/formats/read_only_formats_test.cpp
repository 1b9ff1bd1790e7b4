// The formats that are read and not written: PMSR (for one file only, known by its size and
// CRC-32), DPS (known by its file's name, for a file of one size) and IPS32 (IPS with four-byte
// offsets), from patches built byte by byte: every size kind, the wrong file, damage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/applied.h"
#include "support/in_memory.h"
#include "support/patch_bytes.h"
#include "support/pmsr_base.h"

namespace {

// Holds hand-built PMSR, DPS and IPS32 patches to exact results and refusals. Apply hands patch,
// file and names to ApplyToBytes, and the Applied it returns carries the problem, the facts and
// the resulting bytes that the tests compare. Damage messages name a byte, so the expected offsets
// follow from the sizes of the header and of the records before it. The last two tests check that
// these formats have no maker, and what cuts and flipped bits do to a patch of each.
const std::string kFile = "ABCDEFGH";

Applied Apply(const std::string& patch, const std::string& file, const std::string& name = "P") {
  return ApplyToBytes(patch, file, {name, "F"});
}

}  // namespace

TEST(Pmsr, ItPatchesItsOneFileAndRefusesEveryOther) {
  const std::string base = PmsrBase();
  // The second record lands inside the first and the later one wins: abc at 0x10, then Z at 0x11,
  // gives aZc. The count of 2 ends the reading, so the text after the records must have no effect.
  const std::string patch = "PMSR" + Be32(2) + PmsrRecord(0x10, "abc") + PmsrRecord(0x11, "Z") + "ignored";
  Applied applied = Apply(patch, base);
  EXPECT_EQ(applied.problem, "");
  EXPECT_EQ(applied.facts.format, PatchFormat::pmsr);
  EXPECT_EQ(applied.result.substr(0x10, 3), "aZc");
  EXPECT_EQ(applied.result.substr(0x13), base.substr(0x13));
  EXPECT_FALSE(applied.facts.unchecked.is) << "it checks its file";
  // Past the base's end the file grows, with zeros between.
  const std::string far = "PMSR" + Be32(1) + PmsrRecord(static_cast<uint32_t>(kPmsrBaseSize) + 2, "!");
  // One byte written two past the base's end would need 41943040 + 2 + 1 = 41943043 bytes.
  EXPECT_EQ(Apply(far, base).problem,
            "P would make F 41943043 bytes long instead of 41943040: a patch script cannot change the size of a file");
  std::string other = base;
  // One flipped bit keeps the size right, so only the CRC-32 can tell this file from the base.
  other[5] ^= 1;
  EXPECT_EQ(Apply(patch, other).problem,
            "P is for another file: it expects 41943040 bytes with CRC-32 A7F5CD7E; F has 41943040 bytes with CRC-32 " +
                Crc(other));
  EXPECT_EQ(
      Apply(patch, kFile).problem,
      "P is for another file: it expects 41943040 bytes with CRC-32 A7F5CD7E; F has 8 bytes with CRC-32 " + Crc(kFile));
  // The file the patch made: every record's bytes are there.
  PatchSource made = Whole(applied.result);
  EXPECT_TRUE(MakesFile(Span(patch), made, applied.facts));
  // The base is refused here because it lacks the bytes that the records write.
  EXPECT_FALSE(MakesFile(Span(patch), Whole(base), applied.facts));
}

TEST(Pmsr, APatchCutShortIsDamagedAtItsRecord) {
  const std::string base = PmsrBase();
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
  };
  // Magic and count take 8 bytes. A record is a four-byte offset, a four-byte length and its data,
  // so the one with ab ends at byte 18, where the second counted record is missing. When data is
  // cut, the byte named is its record's start.
  const Case cases[] = {
      {"no count", "PMSR" + Bytes({0, 0}), "P is damaged: it is too short at byte 6"},
      {"fewer records than counted", "PMSR" + Be32(2) + PmsrRecord(1, "ab"),
       "P is damaged: a record runs past the patch's end at byte 18"},
      {"a record's data cut", "PMSR" + Be32(1) + Be32(1) + Be32(3) + "ab",
       "P is damaged: a record runs past the patch's end at byte 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(Apply(c.patch, base).problem, c.problem) << c.what;
}

TEST(Dps, ItIsKnownByItsNameOnly) {
  const std::string patch = Dps(8, DpsBytes(1, "xy"));
  EXPECT_EQ(Apply(patch, kFile, "fix.dps").result, "AxyDEFGH");
  EXPECT_EQ(Apply(patch, kFile, "FIX.DPS").facts.format, PatchFormat::dps);
  EXPECT_EQ(Apply(patch, kFile, "fix.bin").problem.substr(0, 24), "fix.bin is no IPS, UPS, ");
  EXPECT_EQ(Apply(patch, kFile, ".dps").facts.finding.refusal, Refusal::noPatch) << "a name that is only the ending";
  // A patch with another format's magic is of that format, whatever its name.
  EXPECT_EQ(Apply("PATCHEOF", kFile, "fix.dps").facts.format, PatchFormat::ips);
}

TEST(Dps, ItsRecordsWriteBytesAndCopiesOfTheOriginal) {
  struct Case {
    const char* what;
    std::string records;
    std::string problem;
    std::string result;
  };
  // The header takes 198 bytes, and DpsBytes(0, "ab") takes 11 (mode, offset, length, two data
  // bytes), so the record after it starts at 209. In the first case the copy reads the original's
  // AB at 0, though the record before it has written xy there. Copying 3 bytes from 6 would need 9
  // bytes of an 8-byte file.
  const Case cases[] = {
      {"bytes, then a copy of what the original held there", DpsBytes(0, "xy") + DpsCopy(4, 0, 2), "", "xyCDABGH"},
      {"records over one another: the later wins", DpsBytes(2, "1234") + DpsBytes(3, "z"), "", "AB1z34GH"},
      {"no record", "", "", kFile},
      {"a record past the end", DpsBytes(7, "xyz"),
       "p.dps would make F 10 bytes long instead of 8: a patch script cannot change the size of a file", kFile},
      {"a copy from past the end", DpsCopy(0, 6, 3),
       "p.dps is damaged: a record copies from past the end of the file it is for at byte 198", kFile},
      {"a mode that is none", Bytes({2}) + Le32(0) + Le32(0),
       "p.dps is damaged: a record's mode is neither 0 (a copy) nor 1 (bytes) at byte 198", kFile},
      {"a record cut short", DpsBytes(0, "ab") + DpsBytes(3, "cd").substr(0, 10),
       "p.dps is damaged: a record runs past the patch's end at byte 209", kFile},
  };
  for (const auto& c : cases) {
    Applied applied = Apply(Dps(8, c.records), kFile, "p.dps");
    EXPECT_EQ(applied.problem, c.problem) << c.what;
    EXPECT_EQ(applied.result, c.result) << c.what;
  }
  EXPECT_EQ(Apply(Dps(8, "").substr(0, 197), kFile, "p.dps").problem, "p.dps is damaged: it is too short at byte 197");
}

TEST(Dps, AFileOfAnotherSizeIsAnotherFile) {
  Applied applied = Apply(Dps(9, DpsBytes(1, "xy")), kFile, "p.dps");
  EXPECT_EQ(applied.problem, "p.dps is for another file: it expects 9 bytes; F has 8 bytes");
  EXPECT_TRUE(applied.facts.finding.misfit());
  // What the patch made, grown: the size it names is not its size, and every byte is there.
  const std::string grows = Dps(8, DpsBytes(8, "IJ"));
  applied = Apply(grows, "ABCDEFGHIJ", "p.dps");
  EXPECT_EQ(applied.problem, "p.dps is for another file: it expects 8 bytes; F has 10 bytes");
  EXPECT_TRUE(MakesFile(Span(grows), Whole("ABCDEFGHIJ"), applied.facts));
  EXPECT_FALSE(MakesFile(Span(grows), Whole("ABCDEFGHXJ"), applied.facts));
}

TEST(Ips32, ItsRecordsReachPast16MiBAndItsEndMarkerIsEeof) {
  struct Case {
    const char* what;
    std::string patch;
    std::string problem;
    std::string result;
  };
  // A record has a four-byte offset and a two-byte size; a size of 0 makes it a run, with a
  // two-byte count and one value byte. The record at 0x01000000 would end at 16777217. Without its
  // marker the patch is 5 + 4 + 2 + 1 + 3 = 15 bytes long, and that end is the byte named. The
  // record of size 9 has only 8 bytes after it, marker included.
  const Case cases[] = {
      {"bytes and a run", "IPS32" + Be32(1) + Bytes({0, 2}) + "xy" + Be32(5) + Bytes({0, 0, 0, 2, 'z'}) + "EEOF", "",
       "AxyDEzzH"},
      {"what follows the end marker is not read", "IPS32" + Be32(0) + Bytes({0, 1}) + "a" + "EEOF" + "EOF1234", "",
       "aBCDEFGH"},
      {"a record past 16 MiB", "IPS32" + Be32(0x01000000) + Bytes({0, 1}) + "a" + "EEOF",
       "P would make F 16777217 bytes long instead of 8: a patch script cannot change the size of a file", kFile},
      {"no end marker", "IPS32" + Be32(0) + Bytes({0, 1}) + "a" + "EOF",
       "P is damaged: it ends before its EEOF marker at byte 15", kFile},
      {"a record cut short", "IPS32" + Be32(0) + Bytes({0, 9}) + "abcdEEOF",
       "P is damaged: a record runs past the patch's end at byte 5", kFile},
      {"a run of count 0", "IPS32" + Be32(0) + Bytes({0, 0, 0, 0, 'z'}) + "EEOF",
       "P is damaged: a run record has a count of 0 at byte 5", kFile},
  };
  for (const auto& c : cases) {
    Applied applied = Apply(c.patch, kFile);
    // The magic settles the format, so it is reported for damaged patches too.
    EXPECT_EQ(applied.facts.format, PatchFormat::ips32) << c.what;
    EXPECT_EQ(applied.problem, c.problem) << c.what;
    EXPECT_EQ(applied.result, c.result) << c.what;
  }
}

TEST(ReadOnlyFormats, AreNotOfferedToBeWritten) {
  EXPECT_EQ(FormatList("|", "|", true, true), "ips|ups|bps|vcdiff|ppf|ebp|rup|aps-n64|aps-gba");
  EXPECT_EQ(ReadOnlyList(", ", " and "), "PMSR, DPS, IPS32 and BDF");
  EXPECT_EQ(UnknownFormatRefusal(),
            "option '--to': the formats are ips, ups, bps, vcdiff, ppf, ebp, rup, aps-n64 and aps-gba");
  for (PatchFormat format : {PatchFormat::pmsr, PatchFormat::dps, PatchFormat::ips32}) {
    EXPECT_EQ(FormatRow(format).make, nullptr) << FormatRow(format).name;
  }
}

TEST(ReadOnlyFormats, APatchCutAtAnyByteOrWithABitFlippedGivesOneLineOrItsChanges) {
  struct Case {
    const char* what;
    std::string patch;
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"DPS", Dps(8, DpsBytes(1, "xy") + DpsCopy(5, 0, 2)), "p.dps", kFile},
      {"IPS32", "IPS32" + Be32(1) + Bytes({0, 2}) + "xy" + Be32(5) + Bytes({0, 0, 0, 2, 'z'}) + "EEOF", "P", kFile},
      {"PMSR", "PMSR" + Be32(2) + PmsrRecord(1, "ab") + PmsrRecord(5, "c"), "P", kFile},
  };
  for (const auto& c : cases) {
    // Cut anywhere, the patch is damaged (a DPS patch may end after any whole record).
    for (size_t cut = 0; cut < c.patch.size(); ++cut) {
      Applied applied = Apply(c.patch.substr(0, cut), c.file, c.name);
      // Nothing marks the last record of a DPS patch, so the bare 198-byte header, alone or with
      // its first 11-byte record, is a complete patch.
      bool whole = std::string(c.what) == "DPS" && (cut == 198 || cut == 198 + 11);
      EXPECT_EQ(applied.problem.empty(), whole) << c.what << " cut at " << cut << ": " << applied.problem;
      EXPECT_EQ(applied.problem.find('\n'), std::string::npos) << c.what << " cut at " << cut;
      if (!whole) {
        EXPECT_EQ(applied.result, c.file) << c.what << " cut at " << cut;
      }
    }
    for (size_t bit = 0; bit < c.patch.size() * 8; ++bit) {
      std::string flipped = c.patch;
      flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
      Applied applied = Apply(flipped, c.file, c.name);
      EXPECT_EQ(applied.problem.find('\n'), std::string::npos) << c.what << " bit " << bit;
      // A flip in a data byte can still leave a valid patch, so success is allowed; a refusal must
      // leave the file's bytes unchanged.
      if (!applied.problem.empty()) {
        EXPECT_EQ(applied.result, c.file) << c.what << " bit " << bit;
      }
    }
  }
}
