// What a reading of a patch found, in the words of the programs that read patches: every
// sentence once, with its blanks.
#include <algorithm>
#include <iterator>

#include "formats/finding.h"
#include "formats/patch_formats.h"
#include "io/stream_files.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

struct DamageText {
  Damage damage;
  // What is wrong, said after "PATCH is damaged: "; %s are the finding's two checksums.
  const char* said;
};

constexpr DamageText kDamages[] = {
    {Damage::tooShort, "it is too short"},
    {Damage::ownCrc, "its own CRC-32 is %s, but its bytes give %s"},
    {Damage::endsInNumber, "it ends inside a number"},
    {Damage::numberTooLarge, "a number does not fit in 64 bits"},
    {Damage::ipsNoEof, "it ends before its EOF marker"},
    {Damage::ipsRecordPastEnd, "a record runs past the patch's end"},
    {Damage::ipsZeroRun, "a run record has a count of 0"},
    {Damage::ipsAfterEof, "the bytes after the EOF marker are no size"},
    {Damage::upsHunkPastEnd, "a hunk reaches past the end of the file"},
    {Damage::upsHunkUnclosed, "a hunk has no closing zero"},
    {Damage::resultCrc, "the file it makes has CRC-32 %s, not the %s it promises"},
    {Damage::bpsMetadataPastEnd, "the metadata runs past the patch's end"},
    {Damage::bpsWritesPastEnd, "an action writes past the end of the target"},
    {Damage::bpsReadPastEnd, "a TargetRead runs past the patch's end"},
    {Damage::bpsOutsideSource, "an action reads outside the source"},
    {Damage::bpsOutsideTarget, "a TargetCopy reads outside the target written so far"},
    {Damage::bpsTargetShort, "the actions end before the target is whole"},
    {Damage::vcdiffHeaderBits, "its header has bits that no VCDIFF patch sets"},
    {Damage::vcdiffUnknownCoder, "it names a secondary compressor that is none of DJW, LZMA and FGK"},
    {Damage::vcdiffHeaderPastEnd, "its application header runs past the patch's end"},
    {Damage::vcdiffNoWindow, "it ends before its first window"},
    {Damage::vcdiffWindowBits, "a window has bits that no VCDIFF patch sets"},
    {Damage::vcdiffFromTarget, "a window copies from the target made so far, which xdelta3 neither writes nor reads"},
    {Damage::vcdiffSectionBits, "a window marks a section compressed, but the patch names no compressor"},
    {Damage::vcdiffWindowLength, "a window's length is not that of its parts"},
    {Damage::vcdiffWindowPastEnd, "a window runs past the patch's end"},
    {Damage::vcdiffWindowTooLarge, "a window makes more than 64 MiB"},
    {Damage::vcdiffAddressesTooLarge, "a window's source segment and what it makes come to 4 GiB or more"},
    {Damage::vcdiffDataUndecoded, "a window's data section does not decode"},
    {Damage::vcdiffInstructionsUndecoded, "a window's instruction section does not decode"},
    {Damage::vcdiffAddressesUndecoded, "a window's address section does not decode"},
    {Damage::vcdiffAddressPastHere, "a copy reads from an address at or past what the window has made"},
    {Damage::vcdiffCopyPastSegment, "a copy runs past the end of the source segment"},
    {Damage::vcdiffDataShort, "an instruction wants more data than the window holds"},
    {Damage::vcdiffInstructionShort, "an instruction ends inside its size"},
    {Damage::vcdiffAddressShort, "a copy wants more addresses than the window holds"},
    {Damage::vcdiffTooMuch, "the instructions make more than the window's length"},
    {Damage::vcdiffTooLittle, "the instructions make less than the window's length"},
    {Damage::vcdiffUnused, "a window leaves data or addresses unused"},
    {Damage::bdfHeaderShort, "a header that ends before its three lengths"},
    {Damage::bdfNegative, "a negative length"},
    {Damage::bdfStreamsPastEnd, "stream lengths that run past the patch's end"},
    {Damage::bdfControlBroken, "a control stream that is no sound bzip2 stream"},
    {Damage::bdfDiffBroken, "a diff stream that is no sound bzip2 stream"},
    {Damage::bdfExtraBroken, "an extra stream that is no sound bzip2 stream"},
    {Damage::bdfControlShort, "a control stream that ends before its triples make the new size"},
    {Damage::bdfDiffShort, "a diff stream that ends before the bytes its triples add"},
    {Damage::bdfExtraShort, "an extra stream that ends before the bytes its triples take"},
    {Damage::bdfBlockCrc, "a bzip2 block whose bytes give CRC %s, not the %s it holds"},
    {Damage::bdfStreamCrc, "a bzip2 stream whose blocks give CRC %s, not the %s it holds"},
    {Damage::bdfPastNewSize, "a control triple that runs past the new size"},
    {Damage::bdfFileOutside, "a control triple that adds to bytes outside the file it is applied to"},
};
// Every damage has its text, at the place of its value.
static_assert([] {
  for (size_t i = 0; i < std::size(kDamages); ++i) {
    if (static_cast<size_t>(kDamages[i].damage) != i) return false;
  }
  return static_cast<size_t>(Damage::bdfFileOutside) + 1 == std::size(kDamages);
}());

std::string Hex(uint32_t value) { return std::string(HexText(value, 8).view()); }

}  // namespace

std::string TellFinding(const Finding& finding, const PatchNames& names) {
  switch (finding.refusal) {
    case Refusal::none:
      return {};
    case Refusal::noPatch:
      return Sentence("%s is no %s patch: it begins with neither %s",
                      {names.patch, FormatList(", ", " or "), MagicList(", ", " nor ")});
    case Refusal::damaged: {
      std::string what =
          Sentence(kDamages[static_cast<size_t>(finding.damage)].said, {Hex(finding.first), Hex(finding.second)});
      return Sentence("%s is damaged: %s at byte %s", {names.patch, what, finding.at});
    }
    case Refusal::forAnotherFile:
      return Sentence("%s is for another file: it expects %s bytes with CRC-32 %s; %s has %s bytes with CRC-32 %s",
                      {names.patch, finding.expectedSize, Hex(finding.expectedCrc), names.file, finding.fileSize,
                       Hex(finding.fileCrc)});
    case Refusal::windowChecksum:
      return Sentence("%s does not fit %s: its window at byte %s makes bytes whose Adler-32 is %s, not %s",
                      {names.patch, names.file, finding.at, Hex(finding.first), Hex(finding.second)});
    case Refusal::copyPastEnd:
      return Sentence("%s does not fit %s: its window at byte %s copies from bytes %s to %s, past its end at %s",
                      {names.patch, names.file, finding.at, finding.from, finding.to, finding.fileSize});
    case Refusal::sizeChange:
      return Sentence("%s would make %s %s bytes long instead of %s: a patch script cannot change the size of a file",
                      {names.patch, names.file, finding.made, finding.fileSize});
    case Refusal::codeTable:
      return Sentence("%s has a code table of its own, which zembrix-convert does not read (xdelta3 writes none)",
                      {names.patch});
    case Refusal::writingFailed:
      return Sentence("writing failed: %s", {StreamError(finding.error)});
  }
  return {};
}

std::string TellIpsTooFar(uint64_t offset) {
  return Sentence("an IPS patch reaches offsets up to FFFFFF, and NEW needs offset %s: %s can hold it",
                  {HexText(static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX))).view(),
                   OtherFormatsList(PatchFormat::ips, ", ", " and ")});
}

std::string TellVcdiffSegmentTooLong(uint64_t at) {
  return Sentence("a VCDIFF window of NEW at byte %s would copy from stretches of OLD more than 4 GiB apart", {at});
}

std::string TellNotReadBack(std::string_view format, std::string_view read) {
  if (read.empty())
    return Sentence("the %s patch made does not give NEW when it is read back: none is written", {format});
  return Sentence("the %s patch made does not read back (%s): none is written", {format, read});
}

std::string TellMadeAsAnother(std::string_view format, std::string_view found) {
  return Sentence("the %s patch made reads back as a %s patch: none is written", {format, found});
}
