// What zembrix-diff refuses and the problems its run meets, as sentences.
#include "diff/diff_problems.h"

#include "formats/patch_formats.h"
#include "io/stream_files.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

// Each %s takes the next value in the braces, text or number alike, so the values must keep the
// sentence's order and count. The same holds for the other sentences here.
std::string SizesDiffer(std::string_view oldPath, uint64_t oldSize, std::string_view newPath, uint64_t newSize) {
  return Sentence(
      "%s is %s bytes and %s is %s bytes: a patch script cannot change the size of a file; zembrix-diff "
      "--to %s makes a patch that can",
      {oldPath, oldSize, newPath, newSize, FormatList("|", "|", true, true)});
}

std::string WritingScriptFailed(int error) { return Sentence("writing the script failed: %s", {StreamError(error)}); }

namespace {

// An offset or a value as the conflicts show them: "0x1A2", a byte with two digits at least.
std::string Hex(uint64_t value, int digits = 1) {
  // HexText takes 32 bits, so a larger value is written in two halves. The lower one is padded to
  // 8 digits: 0x10000002A is "1" and "0000002A", where without the padding it would read 0x12A.
  // `digits` counts only for values that fit in 32 bits.
  std::string text = "0x";
  if (value > UINT32_MAX) text += HexText(static_cast<uint32_t>(value >> 32)).view();
  text += HexText(static_cast<uint32_t>(value), value > UINT32_MAX ? 8 : digits).view();
  return text;
}

}  // namespace

// The later patch comes first, then the earlier one whose byte it changes: "offset 0x1A2: patch 2
// (b) writes 0x05 where patch 1 (a) wrote 0x00".
std::string ConflictWrites(uint64_t offset, size_t patch, std::string_view name, uint8_t byte, size_t earlier,
                           std::string_view earlierName, uint8_t wrote) {
  return Sentence("offset %s: patch %s (%s) writes %s where patch %s (%s) wrote %s",
                  {Hex(offset), patch, name, Hex(byte, 2), earlier, earlierName, Hex(wrote, 2)});
}

// `expected` is wider than a byte, so an old value such as 0x123 is shown whole, not cut to 0x23.
// The sentence names it before the line, the reverse of the parameters' order.
std::string ConflictExpects(uint64_t offset, size_t patch, std::string_view name, uint64_t line, uint32_t expected,
                            size_t earlier, std::string_view earlierName, uint8_t wrote) {
  return Sentence("offset %s: patch %s (%s) expects %s in its line %s where patch %s (%s) wrote %s",
                  {Hex(offset), patch, name, Hex(expected, 2), line, earlier, earlierName, Hex(wrote, 2)});
}

// Gives no offset, as the mismatch is with the bytes as a whole. `file` and `made` have the same
// type, so swapping them would compile and turn the meaning round.
std::string ConflictMadeForFile(size_t patch, std::string_view name, std::string_view file, std::string_view made) {
  return Sentence("patch %s (%s) is made for %s as it was, not for %s", {patch, name, file, made});
}

// Takes only the remainder: of 23 conflicts with 20 lines kept, 3 belongs here, while
// ChainConflicts and LaterPatchesWon take all 23.
std::string MoreConflicts(uint64_t count) { return Sentence("and %s more conflicts", {count}); }

std::string ChainConflicts(uint64_t count) {
  return Sentence(
      "the chain's patches conflict (%s in all): no patch is written; with --chain-conflicts later-wins the later "
      "patch's bytes stand",
      {count});
}

std::string LaterPatchesWon(uint64_t count) {
  return Sentence("the later patch's bytes stand where the chain's patches conflict (%s in all)", {count});
}

// Being first helps because the first step works on FILE's own bytes, before another patch has
// changed them.
std::string CannotTakeOtherBytes(std::string_view patch, std::string_view format) {
  return Sentence(
      "%s cannot be applied to bytes other than those it is made for: %s patches hold what they change as "
      "differences from them; give it first in the chain",
      {patch, format});
}

std::string ScriptNamesNoFile(std::string_view script) {
  return Sentence("%s, a zembrix script, has no FILENAME line: it patches nothing", {script});
}

std::string ScriptLineIllegal(std::string_view script, uint64_t line) {
  return Sentence("%s, a zembrix script: line %s has no '=', which zembrix reports as an illegal command line",
                  {script, line});
}

std::string ScriptNoFileOpen(std::string_view script, uint64_t line) {
  return Sentence("%s, a zembrix script: line %s comes before any FILENAME line, with no file open", {script, line});
}

// Told apart from ScriptNoFileOpen: here a FILENAME line is present, but its name is empty.
std::string ScriptStandardInput(std::string_view script, uint64_t line) {
  return Sentence(
      "%s, a zembrix script: line %s names standard input (an empty FILENAME), which is no file of the chain",
      {script, line});
}

std::string ScriptSecondFile(std::string_view script, uint64_t line, std::string_view name) {
  return Sentence("%s, a zembrix script: line %s names a second file, %s: a script in a chain patches one file",
                  {script, line, name});
}

std::string ScriptFaultyLine(std::string_view script, uint64_t line, PatchbyteFault fault) {
  // The last text catches whatever the three tests leave, so a new PatchbyteFault value needs a
  // branch of its own or it will be told as a missing word.
  std::string_view what = fault == PatchbyteFault::offset     ? "its offset is not hexadecimal"
                          : fault == PatchbyteFault::oldValue ? "its old value is not hexadecimal"
                          : fault == PatchbyteFault::newValue
                              ? "its new value is not hexadecimal, or something follows it"
                              : "' CHANGE' or ' TO' is missing";
  return Sentence("%s, a zembrix script: line %s is a PATCHBYTE line that zembrix reports as faulty: %s",
                  {script, line, what});
}

// The offset is shown in hexadecimal and the size in decimal. Offsets count from 0, so in a file
// of 16 bytes 0xF is the last one and 0x10 is already past the end.
std::string ScriptPastEnd(std::string_view script, uint64_t line, uint32_t offset, std::string_view file,
                          uint64_t size) {
  return Sentence("%s, a zembrix script: line %s patches offset %s, past the end of %s (%s bytes)",
                  {script, line, Hex(offset), file, size});
}

// For a byte the script itself wrote before, so that its own lines disagree; ScriptByteMisfit is
// for a byte of the file, and ConflictExpects for one that an earlier patch wrote.
std::string ScriptRewrites(std::string_view script, uint64_t line, uint32_t expected, uint32_t offset, uint8_t byte) {
  return Sentence("%s, a zembrix script: line %s expects %s at offset %s, where an earlier line of it wrote %s",
                  {script, line, Hex(expected, 2), Hex(offset), Hex(byte, 2)});
}

// `expected` is signed and `size` is not. Keep them so: a size of -1 turned unsigned would become
// 18446744073709551615.
std::string ScriptSizeMisfit(std::string_view script, std::string_view file, uint64_t line, int64_t expected,
                             uint64_t size) {
  return Sentence("%s does not fit %s: its line %s expects %s bytes, and it has %s",
                  {script, file, line, expected, size});
}

// `expected` comes from the script's line and may exceed a byte, while `byte` is what the file
// holds at that offset.
std::string ScriptByteMisfit(std::string_view script, std::string_view file, uint64_t line, uint32_t expected,
                             uint32_t offset, uint8_t byte) {
  return Sentence("%s does not fit %s: its line %s expects %s at offset %s, where it has %s",
                  {script, file, line, Hex(expected, 2), Hex(offset), Hex(byte, 2)});
}
