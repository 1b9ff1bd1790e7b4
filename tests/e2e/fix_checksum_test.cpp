// End-to-end: a ROM's own checksum after a patch, told by zembrix-convert where the patch breaks
// it, and with --fix-checksum written into the file made or as lines of the script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/patch_bytes.h"
#include "support/rom_bytes.h"
#include "support/zembrix_run.h"

namespace {

// The patch's name is fixed in the text and only the file's name is filled in, so a test that
// expects this note must call its patch fix.ups. The tests expect it first on stderr when one UPS
// patch that keeps the size is applied with --apply, and not with -o or for a chain.
const char kKeepsTheSize[] =
    "zembrix-convert: note: fix.ups keeps the size of %s: without --apply it becomes the script that changes the "
    "file in place, its old bytes checked, which zembrix-diff --reverse can undo\n";

// The width is a minimum: Hex(5, 2) gives "05", but Hex(0x1234, 2) gives "1234", so a sum must be
// masked to its size before it comes here.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string KeepsTheSize(const std::string& file) {
  char text[512];
  std::snprintf(text, sizeof text, kKeepsTheSize, file.c_str());
  return text;
}

// The cast matters where char is signed: a byte 0xFF would otherwise read as -1 and spoil the sums
// and shifts built on it.
uint8_t At(const std::string& bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// The UPS patch that turns `from` into `to`, as zembrix-convert writes it from zembrix-diff's
// script.
std::string UpsOf(const std::string& from, const std::string& to) {
  // The patch is made in a directory of its own, so A.BIN, B.BIN and the script never show up
  // among the files of the calling test.
  ScratchDir dir;
  dir.write("A.BIN", from);
  dir.write("B.BIN", to);
  // EXPECT and not ASSERT, since a fatal gtest assertion can't stand in a function that returns a
  // value. After a failure here the function still goes on to read P.
  EXPECT_EQ(RunProgram(kDiff, dir.path(), {.args = {"-o", "ZEMBRIX.PAT", "A.BIN", "B.BIN"}}).status, 0);
  EXPECT_EQ(Convert(dir, {"--to", "ups", "-o", "P"}).status, 0);
  return dir.read("P");
}

// --- Game Boy: its header checksum over 0x134..0x14C, its global checksum over the rest -----

unsigned GameBoyHeaderSum(const std::string& rom) {
  int x = 0;
  // Takes away each of the 25 bytes and 1 more, modulo 256. If all were zero, x would end at -25,
  // which the mask turns into 0xE7. The result's own place, 0x14D, is outside the range, so
  // storing it does not change it.
  for (size_t at = 0x134; at <= 0x14C; ++at) x -= At(rom, at) + 1;
  return static_cast<unsigned>(x) & 0xFF;
}

unsigned GameBoyGlobalSum(const std::string& rom) {
  unsigned sum = 0;
  // The two bytes that store this sum count as 0, so it comes out the same whatever they hold. The
  // header checksum at 0x14D does count, so a new header checksum changes this sum too.
  for (size_t at = 0; at < rom.size(); ++at) sum += at == 0x14E || at == 0x14F ? 0 : At(rom, at);
  return sum & 0xFFFF;
}

void PutGameBoySums(std::string& rom) {
  rom[0x14D] = static_cast<char>(GameBoyHeaderSum(rom));
  // Must follow the write of 0x14D, which is one of the bytes summed here; the other way round,
  // the global checksum would be out of date as soon as it was stored. It is stored high byte
  // first: 0x1234 becomes 0x12 at 0x14E and 0x34 at 0x14F.
  unsigned global = GameBoyGlobalSum(rom);
  rom[0x14E] = static_cast<char>(global >> 8);
  rom[0x14F] = static_cast<char>(global);
}

// 32 KiB, its size byte 0, both checksums right.
std::string GameBoyRom() {
  std::string rom = PatternBytes(0x8000, 21);
  rom.replace(0x134, 11, "ZEMBRIXTEST");
  // The size byte is inside the range of the header checksum, so it has to be set, like the title,
  // before the sums are put in.
  rom[0x148] = 0;
  PutGameBoySums(rom);
  return rom;
}

unsigned StoredGlobal(const std::string& rom) { return At(rom, 0x14E) << 8 | At(rom, 0x14F); }

}  // namespace

TEST(FixChecksum, AGameBoyChecksumThePatchBreaksIsToldAndWithTheOptionWritten) {
  const std::string file = GameBoyRom();
  // The patch changes a byte of the title and one of the program: both checksums go wrong.
  std::string made = file;
  // This byte is in the header checksum's range, and a change of one byte by less than 256 can't
  // leave a sum modulo 256 as it was.
  made[0x140] = static_cast<char>(At(made, 0x140) ^ 0x5A);
  // The two changes can't cancel out in the global checksum: XOR with 0x5A keeps the lowest bit
  // and moves the sum by an even amount, XOR with 0xFF flips it and moves the sum by an odd one.
  made[0x2000] = static_cast<char>(At(made, 0x2000) ^ 0xFF);
  std::string fixed = made;
  PutGameBoySums(fixed);
  const std::string header = Hex(At(file, 0x14D), 2), headerDue = Hex(GameBoyHeaderSum(made), 2);
  const std::string global = Hex(StoredGlobal(file), 4);
  // Told without the option: the global checksum due with the header checksum as it stands.
  const std::string globalDue = Hex(GameBoyGlobalSum(made), 4);
  // Differs from globalDue because `fixed` already has the new header checksum at 0x14D, which the
  // global checksum adds in.
  const std::string globalFixed = Hex(GameBoyGlobalSum(fixed), 4);
  struct Case {
    std::vector<std::string> args;
    std::string err;
    std::string made;
  };
  auto told = [&](const std::string& of) {
    return "zembrix-convert: note: the Game Boy header checksum of " + of +
           ", right in game.gb, is wrong after the patch: it holds " + header + " where " + headerDue +
           " is due; --fix-checksum writes it\nzembrix-convert: note: the Game Boy global checksum of " + of +
           ", right in game.gb, is wrong after the patch: it holds " + global + " where " + globalDue +
           " is due; --fix-checksum writes it\n";
  };
  // Same order as in told, header before global, but the global value is globalFixed: once the
  // header checksum is written, globalDue would no longer be right.
  auto written = [&](const std::string& of) {
    return "zembrix-convert: note: the Game Boy header checksum of " + of +
           ", right in game.gb and wrong after the patch, is written: " + headerDue + " in place of " + header +
           "\nzembrix-convert: note: the Game Boy global checksum of " + of +
           ", right in game.gb and wrong after the patch, is written: " + globalFixed + " in place of " + global + "\n";
  };
  // The loop reads the mode from args[0] and, for a script, the option from args[2], so the order
  // of the arguments matters. `made` is what new.gb holds after --apply, or what game.gb holds
  // once the script has run.
  const Case cases[] = {
      {{"--apply", "new.gb", "fix.ups", "game.gb"}, KeepsTheSize("game.gb") + told("new.gb"), made},
      {{"--apply", "new.gb", "--fix-checksum", "fix.ups", "game.gb"},
       KeepsTheSize("game.gb") + written("new.gb"),
       fixed},
      {{"-o", "ZEMBRIX.PAT", "fix.ups", "game.gb"}, told("the patched game.gb"), made},
      {{"-o", "ZEMBRIX.PAT", "--fix-checksum", "fix.ups", "game.gb"}, written("the patched game.gb"), fixed},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("game.gb", file);
    dir.write("fix.ups", UpsOf(file, made));
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.out, "");
    if (c.args[0] == "--apply") {
      EXPECT_TRUE(dir.read("new.gb") == c.made) << c.args[1];
      EXPECT_TRUE(dir.read("game.gb") == file);
      continue;
    }
    // The script changes the checksums' bytes too, which the patcher writes as it writes the rest.
    std::string script = dir.read("ZEMBRIX.PAT");
    bool fixing = c.args[2] == "--fix-checksum";
    // Comparing the search with `fixing` checks both ways: the line must be there with the option
    // and must be missing without it.
    EXPECT_EQ(script.find("PATCHBYTE=14D CHANGE " + header + " TO " + headerDue + "\r\n") != std::string::npos, fixing);
    EXPECT_EQ(script.find("; the lines below write the Game Boy global checksum as the patched bytes make it: " +
                          globalFixed + " in place of " + global + "\r\n") != std::string::npos,
              fixing);
    // Runs the script just written, which changes game.gb in place; that is why game.gb, and not a
    // new file, is compared next.
    RunResult run = RunProgram(kZembrix, dir.path());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(dir.read("game.gb") == c.made) << c.args[1];
  }
}

TEST(FixChecksum, AChecksumWrongBeforeThePatchIsWrittenOnlyWhenAskedAndToldSo) {
  std::string file = GameBoyRom();
  // 0x14F is outside the range of the header checksum and is skipped by the global one, so this
  // makes the stored global checksum wrong and leaves the header checksum right.
  file[0x14F] = static_cast<char>(At(file, 0x14F) ^ 1);
  std::string made = file;
  made[0x3000] = static_cast<char>(At(made, 0x3000) + 1);
  std::string fixed = made;
  PutGameBoySums(fixed);
  ScratchDir dir;
  dir.write("game.gb", file);
  dir.write("fix.ups", UpsOf(file, made));
  // Not broken by the patch: nothing is said of it without the option.
  RunResult r = Convert(dir, {"--apply", "new.gb", "fix.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, KeepsTheSize("game.gb"));
  EXPECT_TRUE(dir.read("new.gb") == made);
  // The option stands before --apply here and after NEW in the test above; both orders are
  // accepted.
  r = Convert(dir, {"--fix-checksum", "--apply", "new.gb", "fix.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  // The sum of `made` can serve as the value written because the header checksum is right already:
  // 0x14D keeps its byte, so `fixed` has the same global sum.
  EXPECT_EQ(r.err, KeepsTheSize("game.gb") + "zembrix-convert: note: the Game Boy header checksum of new.gb is right " +
                       "after the patch: " + Hex(At(file, 0x14D), 2) +
                       "\nzembrix-convert: note: the Game Boy global checksum of new.gb was wrong in game.gb already, "
                       "before the patch: it is written as asked, " +
                       Hex(GameBoyGlobalSum(made), 4) + " in place of " + Hex(StoredGlobal(made), 4) + "\n");
  EXPECT_TRUE(dir.read("new.gb") == fixed);
}

TEST(FixChecksum, WhatHoldsNoChecksumItKnowsIsToldAndLeftAsItIs) {
  // A file of no system; an N64 ROM whose boot code is none of those known.
  std::string n64 = PatternBytes(0x101000, 22);
  n64.replace(0, 4, "\x80\x37\x12\x40");
  struct Case {
    const char* name;
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {"data.bin", PatternBytes(5000, 23),
       "zembrix-convert: note: new.bin holds no checksum that --fix-checksum knows (a Game Boy, Mega Drive, SNES or "
       "N64 header): none is written\n"},
      {"game.z64", n64,
       "zembrix-convert: note: the N64 boot code of new.bin is none whose CRCs are known (the CRC-32 of its bytes "
       "0x40 to 0xFFF is " +
           Hex(PlainCrc32(reinterpret_cast<const uint8_t*>(n64.data()) + 0x40, 0x1000 - 0x40), 8) +
           "): its CRCs are left as they are\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::string made = c.file;
    // 0x1100 is inside the 5000 bytes of data.bin, and in the N64 image it is past the boot code,
    // which ends at 0xFFF. The CRC-32 in the expected note, taken from the unpatched image,
    // therefore holds for new.bin too.
    made[0x1100] = static_cast<char>(At(made, 0x1100) ^ 0x10);
    dir.write(c.name, c.file);
    dir.write("fix.ups", UpsOf(c.file, made));
    RunResult r = Convert(dir, {"--fix-checksum", "--apply", "new.bin", "fix.ups", c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, KeepsTheSize(c.name) + c.err);
    // Finding no checksum to write is no failure: the status is 0 and the plain result of the
    // patch is kept.
    EXPECT_TRUE(dir.read("new.bin") == made) << c.name;
  }
}

TEST(FixChecksum, AnN64RomInTheV64OrderGetsItsCrcsInThatOrder) {
  // A z64 image whose bytes 0x40..0xFFF tell the boot code 6102 by their CRC-32, with right CRCs.
  std::string z64 = PatternBytes(0x101000 + 0x1000, 24);
  z64.replace(0, 4, "\x80\x37\x12\x40");
  auto* bytes = reinterpret_cast<uint8_t*>(z64.data());
  ForgeBootCrc(bytes, 0x90BB6CB5);
  // Writes both CRCs into the image, high byte first, CRC1 at 0x10 and CRC2 at 0x14, and returns
  // them in the form the note uses, "CRC1/CRC2".
  auto putCrcs = [](std::string& rom) {
    uint32_t crc1 = 0, crc2 = 0;
    PlainN64Crcs(reinterpret_cast<const uint8_t*>(rom.data()), 6102, 0xF8CA4DDC, crc1, crc2);
    for (int i = 0; i < 4; ++i) {
      rom[0x10 + i] = static_cast<char>(crc1 >> (24 - 8 * i));
      rom[0x14 + i] = static_cast<char>(crc2 >> (24 - 8 * i));
    }
    return Hex(crc1, 8) + "/" + Hex(crc2, 8);
  };
  auto swapped = [](const std::string& rom) {
    std::string out = rom;
    // Swaps the two bytes of each pair, so 80 37 12 40 becomes 37 80 40 12. The size must be even,
    // or the last byte would be written past the end. Swapping twice gives the image back.
    for (size_t i = 0; i < rom.size(); ++i) out[i ^ 1] = rom[i];
    return out;
  };
  const std::string before = putCrcs(z64);
  // Copied after putCrcs, so the patched image still holds the CRCs of the unpatched one, as a
  // patch that ignores them would leave it.
  std::string madeZ64 = z64;
  // 0x80000 is in the 1 MiB the CRCs cover and outside the boot code, so the CRCs go wrong while
  // the boot code is still recognised.
  madeZ64[0x80000] = static_cast<char>(At(madeZ64, 0x80000) ^ 0x33);
  std::string fixedZ64 = madeZ64;
  const std::string after = putCrcs(fixedZ64);
  ScratchDir dir;
  dir.write("game.v64", swapped(z64));
  // The patch is made between the swapped images, since its offsets and checks must fit game.v64
  // as it is on disk.
  dir.write("fix.ups", UpsOf(swapped(z64), swapped(madeZ64)));
  RunResult r = Convert(dir, {"--fix-checksum", "--apply", "new.v64", "fix.ups", "game.v64"});
  EXPECT_EQ(r.status, 0);
  // The note gives the CRCs as numbers, the same as for a z64 image; the swapped order shows only
  // in the bytes of new.v64.
  EXPECT_EQ(r.err, KeepsTheSize("game.v64") +
                       "zembrix-convert: note: the N64 CRC1/CRC2 of new.v64, right in game.v64 and wrong after the "
                       "patch, is written: " +
                       after + " in place of " + before + "\n");
  EXPECT_TRUE(dir.read("new.v64") == swapped(fixedZ64));
}

TEST(FixChecksum, SnesPastACopierHeaderAndMegaDrive) {
  // A LoROM SNES image of 512 KiB behind a copier header, its complement and checksum right; a
  // Mega Drive ROM of odd size.
  std::string snes = PatternBytes(0x80000, 25);
  snes[0x7FD5] = 0x20;
  auto putSnes = [](std::string& rom) {
    // While summing, the complement counts as FFFF and the checksum as 0000, 0x1FE in all. The
    // final values add the same: for 0x1234 the bytes are CB ED 34 12, and CB+34 and ED+12 are
    // each FF. So the sum still holds once they are stored. The length 4 is needed because the
    // text contains zero bytes.
    rom.replace(0x7FDC, 4, "\xFF\xFF\x00\x00", 4);
    unsigned sum = 0;
    for (char b : rom) sum += static_cast<uint8_t>(b);
    sum &= 0xFFFF;
    unsigned complement = sum ^ 0xFFFF;
    rom[0x7FDC] = static_cast<char>(complement);
    rom[0x7FDD] = static_cast<char>(complement >> 8);
    rom[0x7FDE] = static_cast<char>(sum);
    rom[0x7FDF] = static_cast<char>(sum >> 8);
    return Hex(complement, 4) + "/" + Hex(sum, 4);
  };
  std::string mega = PatternBytes(0x4001, 26);
  mega.replace(0x100, 16, "SEGA MEGA DRIVE ");
  auto putMega = [](std::string& rom) {
    unsigned sum = 0;
    // Adds big-endian words from 0x200 on: a byte at an even offset is the high half. In a ROM of
    // odd size the last byte thus counts as a word with a zero after it. The stored checksum at
    // 0x18E is before the range and needs no blanking.
    for (size_t at = 0x200; at < rom.size(); ++at) sum += at % 2 == 0 ? At(rom, at) << 8 : At(rom, at);
    rom[0x18E] = static_cast<char>(sum >> 8);
    rom[0x18F] = static_cast<char>(sum);
    return Hex(sum & 0xFFFF, 4);
  };
  struct Case {
    const char* name;
    const char* system;
    std::string header;
    std::string rom;
    // A plain function pointer, so putSnes and putMega must stay without captures; a lambda that
    // captures does not convert to it.
    std::string (*put)(std::string&);
  };
  const Case cases[] = {
      {"game.sfc", "SNES complement/checksum", PatternBytes(512, 27), snes, +putSnes},
      {"game.md", "Mega Drive checksum", "", mega, +putMega},
  };
  for (const Case& c : cases) {
    std::string rom = c.rom;
    // Has to come before the copy to `made`: it makes the checksum right in the file the patch is
    // for, and `made` then carries that old value past the change.
    const std::string before = c.put(rom);
    std::string made = rom;
    // In the Mega Drive ROM of 0x4001 bytes this is the very last byte, the one without a partner,
    // so the case fails if the odd byte is left out of the sum.
    made[0x4000] = static_cast<char>(At(made, 0x4000) ^ 0x0F);
    std::string fixed = made;
    const std::string after = c.put(fixed);
    ScratchDir dir;
    dir.write(c.name, c.header + rom);
    dir.write("fix.ups", UpsOf(c.header + rom, c.header + made));
    RunResult r = Convert(dir, {"--fix-checksum", "--apply", "new.rom", "fix.ups", c.name});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.err, KeepsTheSize(c.name) + "zembrix-convert: note: the " + c.system + " of new.rom, right in " +
                         c.name + " and wrong after the patch, is written: " + after + " in place of " + before + "\n");
    // The copier header is kept and not summed, and the SNES fields are found past it: 0x7FDC of
    // the image is 0x81DC of the file.
    EXPECT_TRUE(dir.read("new.rom") == c.header + fixed) << c.name;
  }
}

TEST(FixChecksum, AChainIsToldAndFixedByWhatItsLastPatchMakesAgainstTheFile) {
  const std::string file = GameBoyRom();
  std::string middle = file;
  middle[0x5000] = static_cast<char>(At(middle, 0x5000) ^ 0x44);
  std::string made = middle;
  // Both changes are outside the header checksum's range. They can't cancel in the global one
  // either: XOR with 0x44 moves it by 60 or 68, XOR with 0x22 by 30 or 34.
  made[0x6000] = static_cast<char>(At(made, 0x6000) ^ 0x22);
  std::string fixed = made;
  PutGameBoySums(fixed);
  const std::string global = Hex(StoredGlobal(file), 4), due = Hex(GameBoyGlobalSum(made), 4);
  ScratchDir dir;
  dir.write("game.gb", file);
  dir.write("a.ups", UpsOf(file, middle));
  dir.write("b.ups", UpsOf(middle, made));
  RunResult r = Convert(dir, {"--apply", "new.gb", "a.ups", "b.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  // One note for the whole chain: new.gb is compared with game.gb, and nothing is said of the file
  // between the two patches, though its global checksum is wrong as well.
  EXPECT_EQ(r.err,
            "zembrix-convert: note: the Game Boy global checksum of new.gb, right in game.gb, is wrong after "
            "the patch: it holds " +
                global + " where " + due + " is due; --fix-checksum writes it\n");
  EXPECT_TRUE(dir.read("new.gb") == made);
  r = Convert(dir, {"--apply", "new.gb", "--fix-checksum", "a.ups", "b.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zembrix-convert: note: the Game Boy header checksum of new.gb is right after the patch: " +
                       Hex(At(file, 0x14D), 2) +
                       "\nzembrix-convert: note: the Game Boy global checksum of new.gb, right in game.gb and wrong "
                       "after the patch, is written: " +
                       due + " in place of " + global + "\n");
  EXPECT_TRUE(dir.read("new.gb") == fixed);
  EXPECT_TRUE(dir.read("game.gb") == file);
  // The list is exact, so a file left over from the step between the patches would fail here.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.ups", "b.ups", "game.gb", "new.gb"}));
}

TEST(FixChecksum, ANewThatIsWrittenAsItGoesIsToldSo) {
  const std::string file = GameBoyRom();
  std::string made = file;
  made[0x7000] = static_cast<char>(At(made, 0x7000) ^ 1);
  ScratchDir dir;
  dir.write("game.gb", file);
  dir.write("fix.ups", UpsOf(file, made));
  // Fatal on failure: without the fifo the shell line below would not test a NEW that can't be
  // rewritten.
  ASSERT_EQ(mkfifo(dir.at("fifo").c_str(), 0600), 0);
  RunOptions shell;
  // The reader is started in the background first, because opening a fifo for writing waits for a
  // reader. The converter's status is saved before `wait`, which would replace $?, and `wait` lets
  // cat finish `got` before the test reads it.
  shell.args = {"-c", "cat fifo >got & " + std::string(kConvert) +
                          " --apply fifo --fix-checksum fix.ups game.gb; status=$?; wait; exit $status"};
  RunResult r = RunProgram("/bin/sh", dir.path(), shell);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, KeepsTheSize("game.gb") +
                       "zembrix-convert: note: fifo is written as it goes, no regular file: its checksum cannot be "
                       "written after the patch\n");
  // The global checksum at 0x14E depends on bytes up to the end of the ROM, which come after it in
  // the stream, and a fifo can't be sought back. The patched bytes arrive with the old checksum,
  // and the status is still 0.
  EXPECT_TRUE(dir.read("got") == made);
}

TEST(FixChecksum, TheLineOfFactsTellsTheChecksums) {
  const std::string file = GameBoyRom();
  std::string made = file;
  made[0x2000] = static_cast<char>(At(made, 0x2000) ^ 0xFF);
  std::string n64 = PatternBytes(0x101000, 28);
  n64.replace(0, 4, "\x80\x37\x12\x40");
  std::string n64Made = n64;
  n64Made[0x2000] = static_cast<char>(At(n64Made, 0x2000) ^ 0xFF);
  const std::string header = Hex(At(file, 0x14D), 2);
  // Stops just before the value of the global checksum's "written", which each case adds. The
  // header checksum stays right after this patch, so its "written" is false even with
  // --fix-checksum.
  const std::string sums =
      "{\"system\":\"Game Boy\",\"bootCode\":null,\"sums\":[{\"name\":\"header checksum\",\"stored\":\"" + header +
      "\",\"due\":\"" + header +
      "\",\"rightBefore\":true,\"written\":false},{\"name\":\"global checksum\",\"stored\":\"" +
      Hex(StoredGlobal(file), 4) + "\",\"due\":\"" + Hex(GameBoyGlobalSum(made), 4) +
      "\",\"rightBefore\":true,\"written\":";
  struct Case {
    std::vector<std::string> args;
    std::string checksums;
  };
  // The N64 image has an unknown boot code, so its system is named but "sums" is empty. The last
  // case names two patches and no ROM, and there the key is still present, with null.
  const Case cases[] = {
      {{"--facts", "--apply", "new.gb", "fix.ups", "game.gb"}, sums + "false}]}"},
      {{"--facts", "--fix-checksum", "--apply", "new.gb", "fix.ups", "game.gb"}, sums + "true}]}"},
      {{"--facts", "--fix-checksum", "-o", "ZEMBRIX.PAT", "fix.ups", "game.gb"}, sums + "true}]}"},
      {{"--facts", "-o", "ZEMBRIX.PAT", "n64.ups", "game.z64"}, "{\"system\":\"N64\",\"bootCode\":null,\"sums\":[]}"},
      {{"--facts", "-o", "ZEMBRIX.PAT", "fix.ups", "n64.ups"}, "null"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("game.gb", file);
    dir.write("fix.ups", UpsOf(file, made));
    dir.write("game.z64", n64);
    dir.write("n64.ups", UpsOf(n64, n64Made));
    RunResult r = Convert(dir, c.args);
    std::string first = FactsWithoutSums(r.err.substr(0, r.err.find('\n')));
    const std::string key = ",\"checksums\":";
    // Must be fatal: if the key were missing, npos plus the key's 13 characters would wrap round
    // to 12 and the comparison below would read some unrelated part of the line.
    ASSERT_NE(first.find(key), std::string::npos) << r.err;
    // The comparison runs to the end of the line, so "checksums" must be the last key; the added
    // brace closes the whole object.
    EXPECT_EQ(first.substr(first.find(key) + key.size()), c.checksums + "}") << c.args[2];
  }
}

TEST(FixChecksum, AChecksumOfARomThePatchMakesOfAnotherFileIsWrittenOnlyWhenAsked) {
  // The patch makes the size byte name the file's size: what was no ROM becomes a Game Boy's.
  std::string file = PatternBytes(0x8000, 30);
  // Size byte 5 stands for 32 KiB << 5, 1 MiB, which does not fit this file of 32 KiB; the 0 put
  // there by the patch does.
  file[0x148] = 5;
  // The SNES test above has 0x20 at this offset for LoROM; with 0 here the file does not pass for
  // such an image either.
  file[0x7FD5] = 0;
  std::string made = file;
  made[0x148] = 0;
  // One more than what is due, so the header checksum is surely wrong. It is computed after 0x148
  // is changed, as that byte is part of the sum.
  made[0x14D] = static_cast<char>(GameBoyHeaderSum(made) + 1);
  std::string fixed = made;
  PutGameBoySums(fixed);
  ScratchDir dir;
  dir.write("game.bin", file);
  dir.write("fix.ups", UpsOf(file, made));
  RunResult r = Convert(dir, {"--apply", "new.gb", "fix.ups", "game.bin"});
  EXPECT_EQ(r.status, 0);
  // Nothing is told of the wrong checksums: game.bin was no Game Boy ROM, so the patch broke none
  // that was right.
  EXPECT_EQ(r.err, KeepsTheSize("game.bin"));
  r = Convert(dir, {"--apply", "new.gb", "--fix-checksum", "fix.ups", "game.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, KeepsTheSize("game.bin") +
                       "zembrix-convert: note: the Game Boy header checksum of new.gb, which game.bin does not hold "
                       "as such a ROM, is written as asked: " +
                       Hex(At(fixed, 0x14D), 2) + " in place of " + Hex(At(made, 0x14D), 2) +
                       "\nzembrix-convert: note: the Game Boy global checksum of new.gb, which game.bin does not "
                       "hold as such a ROM, is written as asked: " +
                       Hex(StoredGlobal(fixed), 4) + " in place of " + Hex(StoredGlobal(made), 4) + "\n");
  EXPECT_TRUE(dir.read("new.gb") == fixed);
}

TEST(FixChecksum, APatchThatChangesNothingLeavesAScriptOfTheChecksumAlone) {
  std::string file = GameBoyRom();
  // Only the high byte is made wrong, by 0x8000 in the sum; the low byte at 0x14F stays right.
  // That is why the script expected below has a single PATCHBYTE line.
  file[0x14E] = static_cast<char>(At(file, 0x14E) ^ 0x80);
  std::string fixed = file;
  PutGameBoySums(fixed);
  ScratchDir dir;
  dir.write("game.gb", file);
  // A UPS patch of no record: the file it makes is the one it is for.
  dir.write("same.ups", Sealed("UPS1" + Varint(file.size()) + Varint(file.size()), file, file));
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "same.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zembrix-convert: note: game.gb is the file same.ups makes already: the script changes nothing\n");
  // Writes over the ZEMBRIX.PAT of the first run. The note that the script changes nothing is
  // gone, since it now has the checksum to write.
  r = Convert(dir, {"--fix-checksum", "-o", "ZEMBRIX.PAT", "same.ups", "game.gb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "zembrix-convert: note: the Game Boy header checksum of the patched game.gb is right after the "
            "patch: " +
                Hex(At(file, 0x14D), 2) +
                "\nzembrix-convert: note: the Game Boy global checksum of the patched game.gb was wrong in "
                "game.gb already, before the patch: it is written as asked, " +
                Hex(StoredGlobal(fixed), 4) + " in place of " + Hex(StoredGlobal(file), 4) + "\n");
  EXPECT_EQ(Commands(dir.read("ZEMBRIX.PAT")), "FILENAME=game.gb\nFILESIZE=32768\nPATCHBYTE=14E CHANGE " +
                                                   Hex(At(file, 0x14E), 2) + " TO " + Hex(At(fixed, 0x14E), 2) + "\n");
  EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0);
  EXPECT_TRUE(dir.read("game.gb") == fixed);
}
