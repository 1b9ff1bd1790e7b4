// End-to-end: APS patches for N64 and GBA made by zembrix-diff --to and zembrix-convert --to,
// applied by zembrix-convert --apply and turned into scripts: every size kind, the wrong file,
// the file patched already, --reverse (GBA), a ROM in another byte order (N64), and damage,
// each refused with one line, nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "checksum/crc16.h"
#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// APS-GBA patches work in blocks of 64 KiB, each with its own CRC16. The tests place their changes
// relative to this size to choose which blocks differ.
constexpr size_t kBlock = 65536;

// A z64 ROM: its magic, header CRCs 01..08, cart ID and country "NZE".
std::string Rom(size_t size, unsigned seed) {
  // The size must reach past the header fields, or the replacements below would fail or lengthen
  // the string; the smallest ROM asked for here has 4096 bytes. The fields are the same for every
  // seed, so the messages can be written out, with "NZE" as 4E 5A 45.
  std::string rom = PatternBytes(size, seed);
  rom.replace(0, 4, Bytes({0x80, 0x37, 0x12, 0x40}));
  rom.replace(0x10, 8, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  rom.replace(0x3C, 3, "NZE");
  return rom;
}

std::string HexByte(char byte) {
  char text[3];
  // Without the cast a char that is signed would be widened with its sign: byte 80 would print as
  // FFFFFF80 and be cut to "FF" by the 3-byte buffer.
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(byte));
  return text;
}

std::string Crc16Text(const std::string& bytes) {
  char text[5];
  // Padding to four digits matters for small values: 1F must read 001F to match the message.
  std::snprintf(text, sizeof text, "%04X", Crc16(kCrc16Start, bytes.data(), bytes.size()));
  return text;
}

std::string Swapped(std::string bytes) {
  // The bound i + 1 < size leaves the last byte of an odd length where it is instead of reading
  // past the end. Swapping twice gives the first bytes back, so the same function turns z64 into
  // v64 and v64 into z64.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// The patch zembrix-diff --to `format` makes of OLD and NEW in `dir`, as p.aps.
void MakePatch(const ScratchDir& dir, const std::string& format) {
  // The caller must have written old and new first. A failed ASSERT leaves only this function: the
  // test is marked as failed but goes on without a usable p.aps.
  RunResult r = RunProgram(kDiff, dir.path(), {.args = {"--to", format, "-o", "p.aps", "old", "new"}});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.err, "");
}

}  // namespace

TEST(Aps, EveryFormatAndSizeKindMakesNewAndTheGbaOneTurnsItBack) {
  const std::string rom = Rom(3 * kBlock + 40, 1);
  std::string same = rom;
  // The run of 300 equal bytes is longer than 255, the most that the one-byte count of an APS N64
  // record can hold, so one record cannot cover it.
  same.replace(0x1000, 300, std::string(300, 'R'));
  // This change lies in the third block and the run in the first, so the second block and the 40
  // bytes after the third stay as they were.
  same[2 * kBlock + 9] ^= 0x5A;
  struct Case {
    const char* what;
    std::string old;
    std::string now;
  } cases[] = {
      {"same size", rom, same},
      {"grown", rom, rom + std::string(kBlock, '\0') + "end"},
      {"shrunk", rom, same.substr(0, kBlock + 17)},
      {"from 0 bytes", "", "made of nothing"},
      {"to 0 bytes", rom.substr(0, 100), ""},
  };
  for (const char* format : {"aps-n64", "aps-gba"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(format) + ", " + c.what);
      ScratchDir dir;
      dir.write("old", c.old);
      dir.write("new", c.now);
      MakePatch(dir, format);
      // The made file must equal the new one in content and size, so the rows that grow, shrink or
      // end at 0 bytes also check the size stored in the patch.
      RunResult r = Convert(dir, {"--apply", "made", "p.aps", "old"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(dir.read("made") == c.now);
      // Only the GBA kind is tried backwards: it stores the XOR of old and new bytes, which works
      // both ways, while an N64 record holds just the new bytes.
      if (std::string(format) == "aps-gba") {
        RunResult back = Convert(dir, {"--reverse", "--apply", "back", "p.aps", "new"});
        EXPECT_EQ(back.status, 0);
        // Of the five rows only "same size" gets this extra note: both its files have 3 * 65536 +
        // 40 = 196648 bytes. In the others the size changes, and just the note about going
        // backwards is expected.
        std::string keeps = c.old.size() == c.now.size()
                                ? "zembrix-convert: note: p.aps keeps the size of new: without --apply it becomes the "
                                  "script that changes the file in place, its old bytes checked, which zembrix-diff "
                                  "--reverse can undo\n"
                                : "";
        EXPECT_EQ(back.err,
                  "zembrix-convert: note: new is the file p.aps makes, so it is applied backwards: the file written "
                  "is the one the patch was made from\n" +
                      keeps);
        EXPECT_TRUE(dir.read("back") == c.old);
      }
    }
  }
}

TEST(Aps, AScriptOfASameSizePatchChangesTheFileInPlaceAndBackwards) {
  // The ROM has 65536 + 10 = 65546 bytes, the size in the expected texts, and so two blocks, the
  // second of only 10 bytes. The change at hex 200 touches the first, hence "1 of its blocks".
  const std::string rom = Rom(kBlock + 10, 2);
  std::string now = rom;
  now.replace(0x200, 3, "abc");
  for (const char* format : {"aps-n64", "aps-gba"}) {
    SCOPED_TRACE(format);
    ScratchDir dir;
    dir.write("old", rom);
    dir.write("new", now);
    MakePatch(dir, format);
    RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "p.aps", "old"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The script's opening comment says how far the patch can vouch for its file: for N64 only the
    // ROM's header fields, for GBA the size and the CRC16 of the changed block.
    const std::string head =
        std::string(format) == "aps-n64"
            ? "; the APS-N64 patch, made on a ROM in the z64 byte order, is for the N64 ROM whose cart ID and country "
              "are 4E 5A 45 and whose header CRCs are 01 02 03 04 05 06 07 08, as old's are; nothing else of the ROM "
              "is checked\r\n"
            : "; the APS-GBA patch is for this file: 65546 bytes; it changes 1 of its blocks of 64 KiB, each checked "
              "by its CRC16\r\n";
    EXPECT_NE(dir.read("ZEMBRIX.PAT").find(head), std::string::npos) << dir.read("ZEMBRIX.PAT");
    // The script runs on old in place, which is why the check after it reads old and not a new
    // file.
    RunResult run = RunProgram(kZembrix, dir.path(), {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.read("old") == now);
  }
  // The GBA patch turns the file it makes back, as a script.
  ScratchDir dir;
  // A fresh directory is needed because the runs above changed their copies of old.
  dir.write("old", rom);
  dir.write("new", now);
  MakePatch(dir, "aps-gba");
  RunResult r = Convert(dir, {"--reverse", "-o", "ZEMBRIX.PAT", "p.aps", "new"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zembrix-convert: note: new is the file p.aps makes, so it is applied backwards: the script turns it "
            "back into the file the patch was made from\n");
  // Going backwards, the script expects the bytes of "abc", 61 62 63, and puts the ROM's own bytes
  // in their place. FILESIZE is decimal and the offsets are hex.
  EXPECT_EQ(Commands(dir.read("ZEMBRIX.PAT")), "FILENAME=new\nFILESIZE=65546\nPATCHBYTE=200 CHANGE 61 TO " +
                                                   HexByte(rom[0x200]) + "\nPATCHBYTE=201 CHANGE 62 TO " +
                                                   HexByte(rom[0x201]) + "\nPATCHBYTE=202 CHANGE 63 TO " +
                                                   HexByte(rom[0x202]) + "\n");
}

TEST(Aps, TheWrongFileAndThePatchedOneAreToldAndNothingIsWritten) {
  const std::string rom = Rom(2 * kBlock, 3);
  std::string now = rom;
  // The patched ROM differs in both of its 64 KiB blocks: here in the first, and by the next
  // change in the second.
  now.replace(0x100, 4, "HACK");
  now[kBlock + 5] ^= 1;
  // Hacks rewrite the header CRCs: the patched ROM fails the header check, and is told as patched.
  now[0x14] ^= 0x20;
  std::string otherCart = rom;
  // Only the middle byte of the cart ID and country changes, from 5A to 59, as the expected
  // message shows.
  otherCart[0x3D] = 'Y';
  std::string otherBlock = rom;
  // The first block still fits, so the refusal must name the second one, at byte 65536. That block
  // runs to the end of the file, which is why substr(kBlock) gives the whole of what its CRC16
  // covers.
  otherBlock[kBlock + 100] ^= 2;
  const std::string patched = "zembrix-convert: f looks patched already: it is the file p.aps makes\n";
  struct Case {
    const char* what;
    const char* format;
    std::string file;
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {"N64: another cart ID",
       "aps-n64",
       otherCart,
       {},
       "zembrix-convert: p.aps is for another file: it expects an N64 ROM whose cart ID and country (bytes 3C to "
       "3E) are 4E 5A 45; f's are 4E 59 45\n"},
      {"N64: patched already", "aps-n64", now, {}, patched},
      {"GBA: another size",
       "aps-gba",
       rom + "x",
       {},
       "zembrix-convert: p.aps is for another file: it expects 131072 bytes; f has 131073 bytes\n"},
      {"GBA: another block",
       "aps-gba",
       otherBlock,
       {},
       "zembrix-convert: p.aps is for another file: the 64 KiB at byte 65536 of f have CRC16 " +
           Crc16Text(otherBlock.substr(kBlock)) + ", where it expects " + Crc16Text(rom.substr(kBlock)) + "\n"},
      {"GBA: patched already",
       "aps-gba",
       now,
       {},
       patched + "zembrix-convert: note: --reverse turns f back into the file p.aps was made from\n"},
      {"GBA: --reverse of the file it is made for",
       "aps-gba",
       rom,
       {"--reverse"},
       "zembrix-convert: f is the file p.aps is made for, not the one it makes: without --reverse, the patch "
       "patches it\n"},
  };
  for (const Case& c : cases) {
    // Each misfit must be refused in the same words whether a script or a patched file is asked
    // for.
    for (bool script : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (script ? ", script" : ", --apply"));
      ScratchDir dir;
      dir.write("old", rom);
      dir.write("new", now);
      MakePatch(dir, c.format);
      dir.write("f", c.file);
      std::vector<std::string> args = c.options;
      for (const char* arg : {"-o", "OUT", "p.aps", "f"}) args.push_back(arg);
      // The arguments are built for a script, the options first. The index options.size() is thus
      // that of "-o", at 1 when --reverse comes before it and at 0 otherwise; replacing it leaves
      // OUT as the output name of --apply.
      if (!script) args[c.options.size()] = "--apply";
      RunResult r = Convert(dir, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(dir.exists("OUT"));
      EXPECT_TRUE(dir.read("f") == c.file);
    }
  }
}

TEST(Aps, TheSimpleN64KindTellsAFileThatHoldsAllItWrites) {
  // Not an N64 ROM: the patch is of the simple kind, which names no file.
  const std::string old = PatternBytes(1000, 4);
  std::string now = old;
  now.replace(10, 5, "12345");
  ScratchDir dir;
  dir.write("old", old);
  dir.write("new", now);
  MakePatch(dir, "aps-n64");
  // The byte after the 5-byte magic gives the kind of an APS N64 patch: 0 is the simple one.
  EXPECT_EQ(dir.read("p.aps")[5], '\0');
  // With no checksum to go by, the tool can only compare the bytes the patch writes. The 5 of
  // "12345" are in new already, and that is enough for it to refuse.
  RunResult r = Convert(dir, {"-o", "OUT", "p.aps", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: new looks patched already: it holds all 5 bytes that p.aps writes\n");
  EXPECT_FALSE(dir.exists("OUT"));
  RunResult made = Convert(dir, {"--apply", "made", "p.aps", "old"});
  EXPECT_EQ(made.status, 0);
  // The same lack of checks shows on the right file too: it is patched, but with a note that the
  // result should be compared by other means.
  EXPECT_EQ(made.err,
            "zembrix-convert: note: p.aps keeps the size of old: without --apply it becomes the script that changes "
            "the file in place, its old bytes checked, which zembrix-diff --reverse can undo\n"
            "zembrix-convert: note: p.aps checks nothing of old: it cannot tell whether old is the file it is for; "
            "compare made with the checksum the patch's author gives\n");
  EXPECT_TRUE(dir.read("made") == now);
}

TEST(Aps, AnN64RomInTheOtherByteOrderIsPatchedAsItIsHeld) {
  const std::string rom = Rom(4096, 5);
  std::string now = rom;
  // The odd start and length split pairs: 801, 802 and 803 become 800, 803 and 802 once the pairs
  // are swapped, so the bytes cannot be moved as one block.
  now.replace(0x801, 3, "xyz");
  for (bool v64Made : {false, true}) {
    SCOPED_TRACE(v64Made ? "made on the v64 ROM" : "made on the z64 ROM");
    ScratchDir dir;
    dir.write("old", v64Made ? Swapped(rom) : rom);
    dir.write("new", v64Made ? Swapped(now) : now);
    MakePatch(dir, "aps-n64");
    // Byte 57 follows the magic (5 bytes), the kind, the encoding and the 50-byte description. It
    // records the byte order the patch was made on, 0 for v64 and 1 for z64.
    EXPECT_EQ(dir.read("p.aps")[57], v64Made ? 0 : 1);
    // The file is held in the order the patch was not made for, so both turns of the loop need the
    // offsets mapped.
    const std::string held = v64Made ? rom : Swapped(rom);
    dir.write("f", held);
    RunResult r = Convert(dir, {"--apply", "made", "p.aps", "f"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (v64Made) {
      EXPECT_EQ(r.err,
                "zembrix-convert: note: f holds the ROM in another byte order than the v64 one p.aps is made for "
                "(against it, each pair of bytes swapped): the offsets are mapped to its bytes in that order\n"
                "zembrix-convert: note: made holds the result in the v64 byte order that the patch is made for\n");
    } else {
      EXPECT_EQ(r.err,
                "zembrix-convert: note: f holds the ROM in the v64 byte order (each pair of bytes swapped), and p.aps "
                "is made for another: the offsets are mapped to its bytes in that order\n"
                "zembrix-convert: note: made holds the result in the z64 byte order that the patch is made for\n");
    }
    // The file written by --apply comes out in the patch's order, not in that of f, as the second
    // note says.
    EXPECT_TRUE(dir.read("made") == (v64Made ? Swapped(now) : now));
    // The script patches the file in its own byte order.
    RunResult script = Convert(dir, {"-o", "ZEMBRIX.PAT", "p.aps", "f"});
    ASSERT_EQ(script.status, 0) << script.err;
    EXPECT_EQ(RunProgram(kZembrix, dir.path(), {}).status, 0);
    // The script, unlike --apply, changes f where it is, so the result must stay in the order f
    // had.
    EXPECT_TRUE(dir.read("f") == (v64Made ? now : Swapped(now)));
  }
}

TEST(Aps, ADamagedPatchIsOneLineAndWritesNothing) {
  const std::string rom = Rom(kBlock + 300, 6);
  std::string now = rom;
  now.replace(0x150, 20, std::string(20, 'Z'));
  now.replace(kBlock + 7, 2, "!!");
  for (const char* format : {"aps-n64", "aps-gba"}) {
    ScratchDir dir;
    dir.write("old", rom);
    dir.write("new", now);
    MakePatch(dir, format);
    const std::string patch = dir.read("p.aps");
    std::vector<std::string> damaged;
    // Cut inside the header and inside a record; a flipped bit in a GBA block's XOR bytes.
    for (size_t cut : {size_t{3}, size_t{9}, size_t{60}, size_t{80}, patch.size() - 1})
      damaged.push_back(patch.substr(0, cut));
    if (std::string(format) == "aps-gba") {
      std::string flipped = patch;
      // 12 header bytes, then the block's offset and its two CRC16 values, 8 bytes, come before
      // the XOR bytes; hex 150 is where the changed bytes begin. The length stays right, so only a
      // checksum can show this damage.
      flipped[12 + 8 + 0x150] ^= 0x10;
      damaged.push_back(flipped);
    }
    for (const std::string& bad : damaged) {
      SCOPED_TRACE(std::string(format) + ", " + std::to_string(bad.size()) + " bytes");
      dir.write("bad.aps", bad);
      RunResult r = Convert(dir, {"--apply", "made", "bad.aps", "old"});
      EXPECT_EQ(r.status, 1);
      // One newline means one message: the damage is reported once, with no notes after it.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // Searching backwards from position 0 finds the text only at the start, so this checks how
      // the message begins.
      EXPECT_EQ(r.err.rfind("zembrix-convert: bad.aps is ", 0), 0u) << r.err;
      EXPECT_FALSE(dir.exists("made"));
    }
  }
}

TEST(Aps, TheFactsNameTheFormatAndWhatItFound) {
  const std::string rom = Rom(kBlock, 7);
  std::string now = rom;
  now[9] ^= 1;
  ScratchDir dir;
  dir.write("old", rom);
  dir.write("new", now);
  MakePatch(dir, "aps-gba");
  // The input is the file already patched, so the facts are printed for a run that is refused, not
  // for one that succeeds.
  RunResult r = Convert(dir, {"--facts", "--apply", "made", "p.aps", "new"});
  EXPECT_EQ(r.status, 1);
  // The facts come as one line before the usual messages. They say "reversible" but not
  // "backwards": going back is possible, yet this run was not asked to do it.
  EXPECT_EQ(FactsWithoutSums(r.err),
            "zembrix-convert: facts: {\"format\":\"APS-GBA\",\"patchCrc\":null,\"source\":null,\"target\":null,"
            "\"file\":{\"size\":65536,\"crc\":null},\"backwards\":false,\"header\":null,\"order\":null,"
            "\"patchedAlready\":true,\"reversible\":true,\"refused\":\"misfit\",\"makes\":null,\"unchecked\":false,"
            "\"names\":null,\"title\":null,\"author\":null,\"description\":null,\"checksums\":null}\n"
            "zembrix-convert: new looks patched already: it is the file p.aps makes\n"
            "zembrix-convert: note: --reverse turns new back into the file p.aps was made from\n");
}

TEST(Aps, InAChainTheGbaKindIsAppliedOnlyToTheBytesItIsMadeFor) {
  const std::string file = PatternBytes(2 * kBlock, 8);
  std::string gbaMade = file;
  // The two patches change neighbouring bytes of the second block, at 1 and 2. They do not
  // overlap, but the block's CRC16 no longer fits once either has been applied.
  gbaMade[kBlock + 1] ^= 2;
  std::string ipsMade = file;
  ipsMade[kBlock + 2] ^= 4;
  ScratchDir dir;
  dir.write("old", file);
  dir.write("new", gbaMade);
  MakePatch(dir, "aps-gba");
  // The file new is written again only after p.aps is made from it; both patches thus start from
  // the same old file.
  dir.write("new", ipsMade);
  ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--to", "ips", "-o", "p.ips", "old", "new"}}).status, 0);
  RunResult r =
      RunProgram(kDiff, dir.path(), {.args = {"--to", "bps", "-o", "all.bps", "--chain", "p.ips", "p.aps", "old"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zembrix-diff: conflict: patch 2 (p.aps) is made for old as it was, not for the file patch 1 (p.ips) "
            "made\n"
            "zembrix-diff: patch 2 of 2: p.aps cannot be applied to bytes other than those it is made for: APS-GBA "
            "patches hold what they change as differences from them; give it first in the chain\n");
  EXPECT_FALSE(dir.exists("all.bps"));
  // First in the chain, it is applied to FILE, and the IPS patch after it.
  RunResult first =
      RunProgram(kDiff, dir.path(), {.args = {"--to", "bps", "-o", "all.bps", "--chain", "p.aps", "p.ips", "old"}});
  // This order works because the GBA patch meets the block it was made from, and the IPS record
  // then simply writes its byte.
  EXPECT_EQ(first.status, 0) << first.err;
  RunResult made = Convert(dir, {"--apply", "made", "all.bps", "old"});
  EXPECT_EQ(made.status, 0) << made.err;
  std::string both = gbaMade;
  // The expected file has both changes, since they touch different bytes of the block.
  both[kBlock + 2] ^= 4;
  EXPECT_TRUE(dir.read("made") == both);
}

TEST(Aps, InAChainTheN64KindMadeForTheRomAsItWasIsAConflictItsBytesMayWin) {
  const std::string rom = Rom(4096, 9);
  std::string crcs = rom;
  // Byte 10 is the first of the header CRCs that the N64 patch checks, so after the IPS patch the
  // ROM no longer looks like the one p.aps was made on, although the patches write different
  // bytes.
  crcs[0x10] ^= 1;
  std::string hack = rom;
  hack[0x800] ^= 1;
  ScratchDir dir;
  dir.write("old", rom);
  dir.write("new", hack);
  MakePatch(dir, "aps-n64");
  dir.write("new", crcs);
  ASSERT_EQ(RunProgram(kDiff, dir.path(), {.args = {"--to", "ips", "-o", "p.ips", "old", "new"}}).status, 0);
  const std::string conflict =
      "zembrix-diff: conflict: patch 2 (p.aps) is made for old as it was, not for the file patch 1 (p.ips) made\n";
  RunResult refused =
      RunProgram(kDiff, dir.path(), {.args = {"--to", "bps", "-o", "all.bps", "--chain", "p.ips", "p.aps", "old"}});
  // Unlike the GBA kind, this is a conflict and not an impossibility: the refusal names the option
  // that lets the later patch stand.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, conflict +
                             "zembrix-diff: the chain's patches conflict (1 in all): no patch is written; with "
                             "--chain-conflicts later-wins the later patch's bytes stand\n");
  RunResult won = RunProgram(kDiff, dir.path(),
                             {.args = {"--chain-conflicts", "later-wins", "--to", "bps", "-o", "all.bps", "--chain",
                                       "p.ips", "p.aps", "old"}});
  // With later-wins the conflict is still reported, but the run succeeds and writes all.bps. An
  // N64 record carries the new bytes themselves, so it can be laid over a changed file.
  EXPECT_EQ(won.status, 0);
  EXPECT_EQ(won.err, conflict +
                         "zembrix-diff: note: the later patch's bytes stand where the chain's patches conflict (1 in "
                         "all)\n");
  ASSERT_EQ(Convert(dir, {"--apply", "made", "all.bps", "old"}).status, 0);
  std::string both = crcs;
  // Nothing is lost by letting the later patch win here: the changes at 10 and 800 are both in the
  // result.
  both[0x800] ^= 1;
  EXPECT_TRUE(dir.read("made") == both);
}
