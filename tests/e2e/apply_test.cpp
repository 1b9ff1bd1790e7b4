// End-to-end: zembrix-convert --apply writes the file a patch makes, of any size, checked as it
// is written and complete or not at all; and a file that a patch does not fit as it is held, with
// a copier header or in another N64 byte order, is told so and patched as it is held.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "support/patch_bytes.h"
#include "support/zembrix_run.h"

namespace {

// The patch of `format` that turns `from` into `to` (of the same size), as zembrix-convert writes
// it from zembrix-diff's script.
std::string PatchOf(const std::string& format, const std::string& from, const std::string& to) {
  // The patch is made in a directory of its own, so ZEMBRIX.PAT and the two inputs do not show up
  // in the caller's directory, whose file names some tests list in full.
  ScratchDir dir;
  dir.write("A.BIN", from);
  dir.write("B.BIN", to);
  // PatchOf returns a string, so gtest's ASSERT macros, which return nothing, cannot be used here:
  // a step that fails is recorded and the function still goes on to read P.
  EXPECT_EQ(RunProgram(kDiff, dir.path(), {.args = {"-o", "ZEMBRIX.PAT", "A.BIN", "B.BIN"}}).status, 0);
  // The command names no script, so the one above has to be written as ZEMBRIX.PAT in the same
  // directory for the conversion to find it.
  EXPECT_EQ(Convert(dir, {"--to", format, "-o", "P"}).status, 0);
  return dir.read("P");
}

}  // namespace

TEST(Apply, EveryFormatWritesTheFileItMakesOfAnySize) {
  const std::string file = PatternBytes(100, 1);
  // The grown file has 50 + 15 + 50 + 9 + 20 = 144 bytes. In the BPS patch below, an action is
  // (length - 1) << 2 plus its kind, and a copy's offset is relative to where the last copy of
  // that kind ended, its sign in the lowest bit. The first TargetCopy reads 50 to 60, so the
  // second moves on by 115 - 60 to reach "xyz"; the first SourceCopy ends at 100, so the last goes
  // back 100 to byte 0.
  std::string grown = file.substr(0, 50) + "HELLOHELLOHELLO" + file.substr(50) + "xyzxyzxyz" + file.substr(0, 20);
  // BPS: SourceRead 50, TargetRead "HELLO", a TargetCopy that repeats it, a SourceCopy, a
  // TargetRead, a TargetCopy from further back, a SourceCopy back to the start.
  std::string bps = "BPS1" + Varint(100) + Varint(grown.size()) + Varint(0) + Varint((50 - 1) << 2 | 0) +
                    Varint((5 - 1) << 2 | 1) + "HELLO" + Varint((10 - 1) << 2 | 3) + Varint(50 << 1) +
                    Varint((50 - 1) << 2 | 2) + Varint(50 << 1) + Varint((3 - 1) << 2 | 1) + "xyz" +
                    Varint((6 - 1) << 2 | 3) + Varint((115 - 60) << 1) + Varint((20 - 1) << 2 | 2) +
                    Varint(100 << 1 | 1);
  // UPS both ways: the first 60 bytes changed, and the 40 after them, which the smaller file has
  // not (they read as 0 there), XORed in whole.
  std::string shrunk;
  // Each of the 60 bytes differs from the file's in its lowest bit, so its XOR is 1 and cannot be
  // taken for the 0 that ends a UPS block.
  for (int i = 0; i < 60; ++i) shrunk += static_cast<char>(file[i] ^ 1);
  std::string ups = "UPS1" + Varint(100) + Varint(60);
  // Each turn writes one UPS block: a skip of 0, XOR bytes that are not 0, and the 0 that ends it.
  for (size_t at = 0; at < 100;) {
    ups += Varint(0);
    // From byte 60 on the smaller file reads as 0, so the XOR is the byte of the larger one. A 0
    // byte there must end the block, as its XOR is 0 too.
    for (; at < 100 && (at < 60 || file[at] != '\0'); ++at) ups += at < 60 ? '\x01' : file[at];
    ups += '\0';
    // The 0 that ends a block also stands for one byte of the file, so the next block begins after
    // it and its skip is 0. When the last block stops at 100, this step makes `at` 101 and the
    // loop ends.
    ++at;
  }
  // A target of 6 MiB whose last copy reads bytes written 5 MiB before: they come back from the
  // file written.
  std::string far = PatternBytes(1 << 20, 2);
  // The target is 1 MiB of pattern, 4 MiB of 'z' and the same 1 MiB again, so its last part can be
  // made only from the first part of the output: the patch's source has just 100 bytes.
  std::string farTarget = far + std::string(4 << 20, 'z') + far;
  // One "z" is read from the patch, and a TargetCopy of 4 MiB - 1 bytes starting at 1 MiB repeats
  // it over itself. That copy's read position ends at 5 MiB - 1, so the last copy goes back by
  // just that much to reach byte 0, while the output stands at 5 MiB.
  std::string bpsFar = "BPS1" + Varint(100) + Varint(farTarget.size()) + Varint(0) + Varint(((1 << 20) - 1) << 2 | 1) +
                       far + Varint(0 << 2 | 1) + "z" + Varint(((4 << 20) - 2) << 2 | 3) + Varint((1 << 20) << 1) +
                       Varint(((1 << 20) - 1) << 2 | 3) + Varint(((5 << 20) - 1) << 1 | 1);
  // `notes` is the whole of the error output expected, so an empty string demands a silent run;
  // `reverse` puts --reverse before the other arguments.
  struct Case {
    const char* what;
    std::string patch;
    std::string file;
    std::string made;
    std::string notes;
    bool reverse = false;
  };
  // A patch that checks nothing of the file says so of what it made.
  const std::string unchecked =
      "zembrix-convert: note: p.bin checks nothing of f.bin: it cannot tell whether f.bin is the file it is for; "
      "compare new.bin with the checksum the patch's author gives\n";
  // The IPS rows can be followed by hand: a record is a 3-byte offset, a 2-byte length and the
  // data. Three bytes at 120 on a 100-byte file leave 20 zeros between and make 123 bytes. In the
  // second row the size 30 after EOF keeps 10 + 2 + 18 bytes. The UPS patch appears twice, with
  // its source and its target as the input.
  const Case cases[] = {
      {"IPS grown, zeros in the gap", "PATCH" + Bytes({0, 0, 120, 0, 3}) + "abc" + "EOF", file,
       file + std::string(20, '\0') + "abc", unchecked},
      {"IPS cut by the size after EOF", "PATCH" + Bytes({0, 0, 10, 0, 2}) + "zz" + "EOF" + Bytes({0, 0, 30}), file,
       file.substr(0, 10) + "zz" + file.substr(12, 18), unchecked},
      {"UPS that shrinks", Sealed(ups, file, shrunk), file, shrunk, ""},
      {"UPS backwards (--reverse): given what it makes, back to its source", Sealed(ups, file, shrunk), shrunk, file,
       "zembrix-convert: note: f.bin is the file p.bin makes, so it is applied backwards: the file written is the one "
       "the patch was made from\n",
       true},
      {"BPS that grows, with every action", Sealed(bps, file, grown), file, grown, ""},
      {"BPS reading back 5 MiB", Sealed(bpsFar, file, farTarget), file, farTarget, ""},
      {"a patch that keeps the size", PatchOf("bps", file, PatternBytes(100, 3)), file, PatternBytes(100, 3),
       "zembrix-convert: note: p.bin keeps the size of f.bin: without --apply it becomes the script that changes the "
       "file in place, its old bytes checked, which zembrix-diff --reverse can undo\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("p.bin", c.patch);
    dir.write("f.bin", c.file);
    std::vector<std::string> args = {"--apply", "new.bin", "p.bin", "f.bin"};
    // The option goes in front, so the output name stays right behind --apply.
    if (c.reverse) args.insert(args.begin(), "--reverse");
    RunResult r = Convert(dir, args);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.notes) << c.what;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents, which for the
    // largest row are 6 MiB each.
    EXPECT_TRUE(dir.read("new.bin") == c.made) << c.what;
    EXPECT_EQ(dir.read("f.bin"), c.file) << c.what << ": FILE was changed";
    // The directory must hold the two inputs and the output and nothing else, so a working file
    // left behind by the run fails the test even when the output is right.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f.bin", "new.bin", "p.bin"})) << c.what;
  }
}

TEST(Apply, WhatFailsItsChecksLeavesNoFileAndAnExistingOneAsItWas) {
  const std::string file = PatternBytes(100, 1);
  const std::string made = file + "more";
  // The body is valid by itself: SourceRead of the 100 bytes and TargetRead of "more" make the 104
  // bytes it announces. The rows differ only in the checksums sealed onto it and in the output's
  // name, so each refusal has one cause.
  std::string body =
      "BPS1" + Varint(100) + Varint(104) + Varint(0) + Varint((100 - 1) << 2 | 0) + Varint((4 - 1) << 2 | 1) + "more";
  struct Case {
    const char* what;
    std::string patch;
    std::vector<std::string> args;
    std::string err;
  };
  // In the first row the source checksum fits, so the fault shows only in the bytes made; the
  // promised CRC-32 follows the source's 4-byte one, hence body.size() + 4. In the second row the
  // size 100 fits and only the CRC-32 tells the files apart. The last two rows have a patch that
  // would work, so their names alone are refused.
  const Case cases[] = {
      {"the result is not what the patch promises",
       Sealed(body, file, "something else"),
       {"--apply", "new.bin", "p.bin", "f.bin"},
       "zembrix-convert: p.bin is damaged: the file it makes has CRC-32 " + Crc(made) + ", not the " +
           Crc("something else") + " it promises at byte " + std::to_string(body.size() + 4) + "\n"},
      {"for another file",
       Sealed(body, "other", made),
       {"--apply", "new.bin", "p.bin", "f.bin"},
       "zembrix-convert: p.bin is for another file: it expects 100 bytes with CRC-32 " + Crc("other") +
           "; f.bin has 100 bytes with CRC-32 " + Crc(file) + "\n"},
      {"NEW is FILE",
       Sealed(body, file, made),
       {"--apply", "f.bin", "p.bin", "f.bin"},
       "zembrix-convert: --apply f.bin would replace f.bin, which it reads: give another output file\n"},
      {"NEW is PATCH",
       Sealed(body, file, made),
       {"--apply", "p.bin", "p.bin", "f.bin"},
       "zembrix-convert: --apply p.bin would replace p.bin, which it reads: give another output file\n"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("p.bin", c.patch);
    dir.write("f.bin", file);
    // An output file that exists beforehand shows whether a failed run has touched it; had it been
    // missing, the test could not tell a file left alone from one emptied or removed.
    dir.write("new.bin", "as it was");
    RunResult r = Convert(dir, c.args);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(dir.read("new.bin"), "as it was") << c.what;
    EXPECT_EQ(dir.read("f.bin"), file) << c.what;
    EXPECT_EQ(dir.read("p.bin"), c.patch) << c.what;
    // A partly written result under another name would show up here as a fourth entry.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f.bin", "new.bin", "p.bin"})) << c.what;
  }
  // The same patch, right: the file that was there is replaced.
  ScratchDir dir;
  dir.write("p.bin", Sealed(body, file, made));
  dir.write("f.bin", file);
  dir.write("new.bin", "as it was");
  // This run shows that the existing new.bin was not itself the reason for the refusals above:
  // with matching checksums the same command replaces it.
  EXPECT_EQ(Convert(dir, {"--apply", "new.bin", "p.bin", "f.bin"}).status, 0);
  EXPECT_EQ(dir.read("new.bin"), made);
}

TEST(Headers, AFileWithACopierHeaderIsPatchedPastItAndKeepsIt) {
  struct Case {
    const char* kind;
    std::string header;
  };
  // The headers are 512, 16, 16 and 64 bytes long. The last three begin with their format's magic,
  // while the SNES one is plain pattern bytes with no magic to know it by.
  const Case cases[] = {
      {"SNES", PatternBytes(512, 9)},
      {"iNES", "NES\x1a" + PatternBytes(12, 9)},
      {"fwNES", "FDS\x1a" + PatternBytes(12, 9)},
      {"Atari Lynx", "LYNX" + PatternBytes(60, 9)},
  };
  const std::string body = PatternBytes(4096, 4);
  std::string patched = body;
  // The changes fall at 0, 300 and so on to 3900, 14 in all. The one at byte 0 lands on the first
  // byte after the header once the offsets are moved, so a shift that is wrong by one would show.
  for (size_t at = 0; at < body.size(); at += 300) patched[at] ^= 0x77;
  for (const auto& c : cases) {
    // A VCDIFF patch checks no source: its windows tell that it fits the file without the header,
    // whose size is not judged before they do.
    for (const char* format : {"ups", "bps", "vcdiff"}) {
      ScratchDir dir;
      std::string what = std::string(c.kind) + " " + format;
      // The patch is made from the bodies alone, so neither its offsets nor the sizes and
      // checksums it may hold count the header that game.rom has.
      dir.write("fix.p", PatchOf(format, body, patched));
      dir.write("game.rom", c.header + body);
      RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.p", "game.rom"});
      ASSERT_EQ(r.status, 0) << what << ": " << r.err;
      // The same words are expected in the note on the error output and in the script's own
      // comment, so both are built from this one string.
      std::string told =
          "game.rom begins with a copier header of " + std::to_string(c.header.size()) + " bytes (" + c.kind + ")";
      EXPECT_EQ(r.err, "zembrix-convert: note: " + told +
                           ", which fix.p is not for: the offsets are moved past it, and it stays as it is\n")
          << what;
      EXPECT_NE(dir.read("ZEMBRIX.PAT")
                    .find("; " + told +
                          ", which the patch is not for: the offsets below are moved "
                          "past it, and it stays as it is\r\n"),
                std::string::npos)
          << what;
      // Running the script changes game.rom in place; the next check wants the header unchanged
      // before the patched body.
      EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0) << what;
      EXPECT_TRUE(dir.read("game.rom") == c.header + patched) << what;
      // The script has just patched game.rom, so the unpatched file is put back for --apply to
      // begin from the same input.
      dir.write("game.rom", c.header + body);
      ASSERT_EQ(Convert(dir, {"--apply", "new.rom", "fix.p", "game.rom"}).status, 0) << what;
      EXPECT_TRUE(dir.read("new.rom") == c.header + patched) << what;
    }
  }
}

TEST(Headers, APatchForAFileWithAHeaderSaysSoOfOneWithout) {
  ScratchDir dir;
  const std::string body = PatternBytes(4096, 4);
  std::string header = PatternBytes(512, 9);
  std::string patched = header + body;
  // Byte 600 lies 88 bytes into the body, past the 512-byte header. The patch made from this pair
  // therefore counts the header in its offsets, and it expects 512 + 4096 = 4608 bytes where
  // game.sfc has 4096.
  patched[600] ^= 1;
  dir.write("fix.bps", PatchOf("bps", header + body, patched));
  dir.write("fix.vcdiff", PatchOf("vcdiff", header + body, patched));
  dir.write("game.sfc", body);
  const std::string note =
      " expects 512 bytes more than game.sfc has, as a copier header of 512 bytes (SNES) would be: it may be for "
      "game.sfc with such a header before it";
  // Both rows share the middle of the note; only the refusal before it and the remark on --header
  // add after it differ by format.
  struct Case {
    const char* format;
    std::string refusal;
    // What the note adds of --header add: the BPS patch's checksum shows that its header is not one
    // of zero bytes; the VCDIFF patch's windows cannot tell.
    std::string add;
  };
  // The VCDIFF patch's one window copies the bytes around the change: the second copy reads past
  // the end of the shorter file.
  const Case cases[] = {
      {"bps",
       "zembrix-convert: fix.bps is for another file: it expects 4608 bytes with CRC-32 " + Crc(header + body) +
           "; game.sfc has 4096 bytes with CRC-32 " + Crc(body) + "\n",
       ", but not with a copier header of 512 zero bytes (SNES), which is what --header add puts there\n"},
      {"vcdiff",
       "zembrix-convert: fix.vcdiff does not fit game.sfc: its window at byte 28 copies from bytes 601 to 4608, past "
       "its end at 4096\n",
       "; zembrix-convert --apply NEW --header add fix.vcdiff game.sfc puts a copier header of 512 zero bytes (SNES) "
       "there\n"},
  };
  // One directory serves all four runs: each must be refused without writing OUT, which is checked
  // after every run, so no run can find a file left by the one before it.
  for (const auto& c : cases) {
    std::string patch = std::string("fix.") + c.format;
    // The order matters in the comparison: the refusal comes first, and the note that explains it
    // follows.
    std::string told = c.refusal + "zembrix-convert: note: " + patch + note + c.add;
    for (const char* mode : {"-o", "--apply"}) {
      RunResult r = Convert(dir, {mode, "OUT", patch, "game.sfc"});
      EXPECT_EQ(r.status, 1) << patch << " " << mode;
      EXPECT_EQ(r.err, told) << patch << " " << mode;
      EXPECT_FALSE(dir.exists("OUT")) << patch << " " << mode;
    }
  }
}

TEST(Headers, AnIpsPatchOnAFileThatLooksHeaderedIsNotedAndSkipsItOnRequest) {
  ScratchDir dir;
  std::string header = PatternBytes(512, 9);
  std::string body = PatternBytes(4096, 4);
  // The single record writes 1 byte, "Z", at offset 0x10. IPS holds no checksum or size of its
  // source, so the tool can only remark on the header and leave the choice to the user.
  dir.write("fix.ips", "PATCH" + Bytes({0, 0, 0x10, 0, 1}) + "Z" + "EOF");
  dir.write("game.sfc", header + body);
  RunResult plain = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.ips", "game.sfc"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err,
            "zembrix-convert: note: game.sfc looks as if it begins with a copier header of 512 bytes (SNES), and most "
            "IPS patches are made for the file without one: --header skip moves the offsets past it\n");
  // Without --header the offset stands as the patch gives it, hex 10, which in this file lies
  // inside the 512 header bytes.
  EXPECT_NE(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=10 CHANGE"), std::string::npos);
  RunResult skipped = Convert(dir, {"--header", "skip", "-o", "ZEMBRIX.PAT", "fix.ips", "game.sfc"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(
      skipped.err,
      "zembrix-convert: note: game.sfc begins with a copier header of 512 bytes (SNES), which fix.ips is not for: "
      "the offsets are moved past it, and it stays as it is\n");
  // The skipped header adds 512, hex 200, so hex 10 becomes hex 210.
  EXPECT_NE(dir.read("ZEMBRIX.PAT").find("PATCHBYTE=210 CHANGE"), std::string::npos);
  dir.write("plain.bin", body);
  // Asking to skip a header that is not there is an error and not a request without effect:
  // plain.bin is the bare body of 4096 bytes.
  RunResult none = Convert(dir, {"--header", "skip", "-o", "OUT", "fix.ips", "plain.bin"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "zembrix-convert: plain.bin begins with no copier header that zembrix-convert knows (SNES, iNES, fwNES, "
            "Atari Lynx): --header skip has none to skip\n");
}

TEST(Orders, AnN64RomInAnotherByteOrderIsPatchedAsItIsHeld) {
  // The 4-byte z64 magic and 8188 pattern bytes make 8192, a multiple of 4. The reordering below
  // needs this, as an incomplete last word would send a byte past the end of its output.
  std::string z64 = "\x80\x37\x12\x40" + PatternBytes(8188, 6);
  std::string patched = z64;
  // A step of 333 moves the change through each place in a word: the offsets 1, 334, 667 and 1000
  // are 1, 2, 3 and 0 modulo 4. Offsets mapped wrongly for any of these places would therefore
  // show.
  for (size_t at = 1; at < z64.size(); at += 333) patched[at] ^= 0x3C;
  // The same bytes as a v64 (each pair swapped) and an n64 (each word reversed) holds them.
  auto reorder = [](const std::string& bytes, size_t mask) {
    std::string out(bytes.size(), '\0');
    // XOR with 1 exchanges bytes 0 and 1 of each pair; XOR with 3 exchanges 0 with 3 and 1 with 2,
    // which reverses each word. Applying the same mask twice gives the first order back.
    for (size_t i = 0; i < bytes.size(); ++i) out[i ^ mask] = bytes[i];
    return out;
  };
  struct Case {
    const char* order;
    size_t mask;
    const char* told;
  };
  const Case cases[] = {{"v64", 1, "each pair of bytes swapped"}, {"n64", 3, "each 4-byte word reversed"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.write("fix.ups", PatchOf("ups", z64, patched));
    // The patch was made from the z64 bytes, so the file holds the same ROM but does not match the
    // patch until its order is taken into account.
    dir.write("game.rom", reorder(z64, c.mask));
    RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.ups", "game.rom"});
    ASSERT_EQ(r.status, 0) << c.order << ": " << r.err;
    EXPECT_EQ(r.err, std::string("zembrix-convert: note: game.rom holds the ROM in the ") + c.order + " byte order (" +
                         c.told +
                         "), and fix.ups is made for another: the offsets are mapped to its bytes in that "
                         "order\n")
        << c.order;
    EXPECT_EQ(RunProgram(kZembrix, dir.path()).status, 0) << c.order;
    // The expected file is the patched ROM in the file's own order: the script must not turn the
    // ROM into z64.
    EXPECT_TRUE(dir.read("game.rom") == reorder(patched, c.mask)) << c.order;
  }
}

TEST(Patched, AFileThatIsWhatABpsPatchMakesLooksPatchedAlready) {
  ScratchDir dir;
  std::string file = PatternBytes(1000, 1);
  std::string made = file;
  // One changed byte keeps the size at 1000, so the size cannot tell the two files apart; the
  // patch's checksum of its target can.
  made[10] ^= 1;
  dir.write("fix.bps", PatchOf("bps", file, made));
  dir.write("game.rom", made);
  RunResult r = Convert(dir, {"-o", "ZEMBRIX.PAT", "fix.bps", "game.rom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zembrix-convert: game.rom looks patched already: it is the file fix.bps makes\n");
  // The refusal must come before any script is written, since one made here would be meant for a
  // file already changed.
  EXPECT_FALSE(dir.exists("ZEMBRIX.PAT"));
}
