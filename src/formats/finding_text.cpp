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

// Turns the outcome of reading or making a patch into one English sentence, without a line ending.
// TellFinding picks the sentence by the finding's refusal and fills its blanks, in order, from the
// finding's numbers and the caller's names. For a damaged patch it first takes a clause from
// kDamages, using the damage's value as the index; for an N64 header it hands over to
// ApsHeaderText. The other Tell functions take their values directly and word the failures of
// making a patch, where MakeIpsRecords returns such a sentence as its error and an empty string as
// success. Nothing here keeps state.
struct DamageText {
  // Read only by the assertion below the table; TellFinding goes by position and never looks at
  // it.
  Damage damage;
  // What is wrong, said after "PATCH is damaged: "; %s are the finding's two checksums.
  const char* said;
};

// The rows must stand in the order of Damage. Each clause has to read on into " at byte N", which
// TellFinding appends. Where a clause has blanks, its wording sets which value comes first: ownCrc
// says the stored CRC and then the computed one, while resultCrc says the CRC of the file made and
// then the promised one. Whoever fills the finding must follow that order row by row.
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
    {Damage::ppfVersion, "its version is none of 1.0, 2.0 and 3.0"},
    {Damage::ppfEncoding, "its encoding byte is not the one of its version"},
    {Damage::ppfImageType, "its image type is neither 0 (BIN) nor 1 (GI)"},
    {Damage::ppfTrailer, "its FILE_ID.DIZ text does not begin where its length says"},
    {Damage::ppfRecordPastEnd, "a record runs past the patch's end"},
    {Damage::ppfEmptyRecord, "a record has a length of 0"},
    {Damage::ppfZeroRun, "a run record has a count of 0"},
    {Damage::ppfTooFar, "a record reaches past 1 TiB"},
    {Damage::ebpJson, "the JSON object after the EOF marker is not valid JSON"},
    {Damage::dpsMode, "a record's mode is neither 0 (a copy) nor 1 (bytes)"},
    {Damage::dpsCopyPastEnd, "a record copies from past the end of the file it is for"},
    {Damage::ips32NoEeof, "it ends before its EEOF marker"},
    {Damage::apsType, "its patch type is neither 0 (simple) nor 1 (N64)"},
    {Damage::apsEncoding, "its encoding method is not 0"},
    {Damage::apsImageFormat, "its image format is neither 0 (v64) nor 1 (z64)"},
    {Damage::apsPastSize, "a record writes past the size it gives the file"},
    {Damage::apsGbaLength, "its records are not whole (65544 bytes each)"},
    {Damage::apsGbaOrder, "a record does not begin past the 64 KiB of the one before it"},
    {Damage::apsGbaPastEnd, "a record begins past the end of both files"},
    {Damage::apsGbaMadeCrc, "a block it makes does not have the CRC16 it promises"},
    {Damage::rupUnknownCommand, "it has a command that is none of 0, 1 and 2"},
    {Damage::rupNoEnd, "it ends before its end command"},
    {Damage::rupRecordBeforeFile, "an XOR record comes before the first file"},
    {Damage::rupRecordPastEnd, "an XOR record reaches past the part both files have"},
    {Damage::rupRecordsOverlap, "an XOR record begins before the end of the one before it"},
    {Damage::rupOverflowKind, "a file's overflow is marked neither M nor A as its sizes need"},
    {Damage::rupOverflowLength, "a file's overflow is not the difference of its sizes"},
    {Damage::rupNoFile, "it names no file"},
    {Damage::resultMd5, "the file it makes has MD5 %s, not the %s it promises"},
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
    // Row i must hold the damage whose value is i, so two swapped rows or a gap in the middle stop
    // the build instead of giving a wrong sentence.
    if (static_cast<size_t>(kDamages[i].damage) != i) return false;
  }
  // The loop sees only the rows that exist, so it cannot notice a damage added after the last row.
  // This line ties the row count to the enum's last value, which is named by hand: a damage
  // appended to the enum has to be named here as well.
  return static_cast<size_t>(Damage::bdfFileOutside) + 1 == std::size(kDamages);
}());

// Asks for eight digits, the full width of 32 bits. The view is copied into a string while the
// temporary HexText still lives, so the result can be kept.
std::string Hex(uint32_t value) { return std::string(HexText(value, 8).view()); }

// `count` bytes of `value`, the most significant first, as "4E 41 45".
std::string ByteList(uint64_t value, int count) {
  std::string text;
  // Counts down so that the highest byte asked for comes first. With value 0x4E4145 and count 3
  // the shifts are 16, 8 and 0, giving "4E 41 45". A count above 8 would shift by 64 bits or more,
  // which is undefined for a 64-bit value.
  for (int i = count - 1; i >= 0; --i) {
    if (!text.empty()) text += ' ';
    text += HexText(static_cast<uint32_t>(value >> (8 * i) & 0xFF), 2).view();
  }
  return text;
}

// An N64 ROM's header that is not the one the patch names: what differs, the patch's and the
// file's.
std::string ApsHeaderText(const Finding& finding, const PatchNames& names) {
  const Finding::ApsHeader& h = finding.aps;
  const std::string cart = "cart ID and country (bytes 3C to 3E)";
  const std::string crcs = "header CRCs (bytes 10 to 17)";
  // The last byte compared is 3E, so a file needs 0x3F (63) bytes to have all of them. For a
  // shorter one the sentence gives only its size and leaves fileCart and fileCrcs unread.
  if (finding.fileSize < 0x3F) {
    return Sentence(
        "%s is for another file: it expects an N64 ROM whose %s are %s and whose %s are %s; %s has only %s bytes",
        {names.patch, cart, ByteList(h.cart, 3), crcs, ByteList(h.crcs, 8), names.file, finding.fileSize});
  }
  // The two parts are compared separately so that the sentence names only what differs.
  bool cartDiffers = h.cart != h.fileCart;
  bool crcsDiffer = h.crcs != h.fileCrcs;
  if (cartDiffers && crcsDiffer) {
    return Sentence(
        "%s is for another file: it expects an N64 ROM whose %s are %s and whose %s are %s; %s's are %s and %s",
        {names.patch, cart, ByteList(h.cart, 3), crcs, ByteList(h.crcs, 8), names.file, ByteList(h.fileCart, 3),
         ByteList(h.fileCrcs, 8)});
  }
  if (cartDiffers) {
    return Sentence("%s is for another file: it expects an N64 ROM whose %s are %s; %s's are %s",
                    {names.patch, cart, ByteList(h.cart, 3), names.file, ByteList(h.fileCart, 3)});
  }
  // Reached without a test of crcsDiffer, so it counts on a finding in which at least one of the
  // two parts differs. With both equal it would show the same bytes twice.
  return Sentence("%s is for another file: it expects an N64 ROM whose %s are %s; %s's are %s",
                  {names.patch, crcs, ByteList(h.crcs, 8), names.file, ByteList(h.fileCrcs, 8)});
}

}  // namespace

// Which fields of the finding mean something, and what they mean, depends on the refusal: `first`,
// `second`, `from` and `to` change their roles from case to case.
std::string TellFinding(const Finding& finding, const PatchNames& names) {
  switch (finding.refusal) {
    case Refusal::none:
      // An empty string stands for "nothing refused", so callers can tell it from every sentence
      // below.
      return {};
    case Refusal::noPatch:
      // The last two blanks stand side by side, so any space or punctuation between them has to
      // come from ExtensionsSaid.
      return Sentence("%s is no %s patch: it begins with neither %s%s",
                      {names.patch, MagicFormatList(", ", " or "), MagicList(", ", " nor "), ExtensionsSaid()});
    case Refusal::damaged: {
      // MD5 digests do not fit in the 32-bit `first` and `second`, so this one damage takes its
      // two values from fields of their own.
      bool md5 = finding.damage == Damage::resultMd5;
      // Both values are passed whatever the clause, though only a few clauses have blanks for
      // them. The finished clause then goes into the outer sentence as a single value.
      std::string what = Sentence(kDamages[static_cast<size_t>(finding.damage)].said,
                                  {md5 ? DigestText(finding.fileMd5) : Hex(finding.first),
                                   md5 ? DigestText(finding.expectedMd5) : Hex(finding.second)});
      // The position is one in the patch. For a broken IPS record it is the record's start, not
      // the byte where reading failed.
      return Sentence("%s is damaged: %s at byte %s", {names.patch, what, finding.at});
    }
    case Refusal::forAnotherFile:
      return Sentence("%s is for another file: it expects %s bytes with CRC-32 %s; %s has %s bytes with CRC-32 %s",
                      {names.patch, finding.expectedSize, Hex(finding.expectedCrc), names.file, finding.fileSize,
                       Hex(finding.fileCrc)});
    // Here `first` is the checksum of the bytes made and `second` the one the patch expects.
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
    // Both refusals rest on the size alone, so they share a sentence that shows no checksum.
    case Refusal::forAnotherSize:
    case Refusal::apsGbaSize:
      return Sentence("%s is for another file: it expects %s bytes; %s has %s bytes",
                      {names.patch, finding.expectedSize, names.file, finding.fileSize});
    case Refusal::ppfBlock:
      return Sentence("%s is for another file: its copy of the 1024 bytes at offset %s is not what %s holds there",
                      {names.patch, HexText(static_cast<uint32_t>(finding.from)).view(), names.file});
    case Refusal::ppfPatchedAlready:
      return Sentence("%s looks patched already: it is the file %s makes", {names.file, names.patch});
    // `first` is the major version here: 2 is said as "PPF 2.0".
    case Refusal::ppfNoUndo:
      return Sentence(
          "--reverse turns back the file that a PPF patch makes where the patch carries undo data; %s is a PPF %s.0 "
          "patch that carries none",
          {names.patch, finding.first});
    case Refusal::ppfMadeFrom:
      return Sentence("%s is the file %s is made for, not the one it makes: without --reverse, the patch patches it",
                      {names.file, names.patch});
    // Here `from` and `to` are counts, not offsets: 3 and 10 are said as "3 of the 10 bytes".
    case Refusal::ppfNotMade:
      return Sentence(
          "%s is not the file %s makes: it holds %s of the %s bytes the patch writes, so --reverse cannot "
          "turn it back",
          {names.file, names.patch, finding.from, finding.to});
    case Refusal::apsN64Header:
      return ApsHeaderText(finding, names);
    // The order is the reverse of windowChecksum's: `second` is the file's CRC16 and `first` the
    // one the patch expects.
    case Refusal::apsGbaBlock:
      return Sentence(
          "%s is for another file: the 64 KiB at byte %s of %s have CRC16 %s, where it expects %s",
          {names.patch, finding.from, names.file, HexText(finding.second, 4).view(), HexText(finding.first, 4).view()});
    case Refusal::md5Misfit:
      // With a single file in the patch its size and MD5 can be shown beside the file's own; with
      // several there is no one pair to compare with, so only their number is said.
      if (finding.files == 1) {
        // Both wordings take the same blanks in the same order, so one list of values serves
        // either direction.
        return Sentence(names.reverse
                            ? "%s makes another file: %s bytes with MD5 %s; %s has %s bytes with MD5 %s"
                            : "%s is for another file: it expects %s bytes with MD5 %s; %s has %s bytes with MD5 %s",
                        {names.patch, finding.expectedSize, DigestText(finding.expectedMd5), names.file,
                         finding.fileSize, DigestText(finding.fileMd5)});
      }
      return Sentence(names.reverse ? "%s makes %s files, and %s (%s bytes with MD5 %s) is none of them"
                                    : "%s is for %s files, and %s (%s bytes with MD5 %s) is none of them",
                      {names.patch, finding.files, names.file, finding.fileSize, DigestText(finding.fileMd5)});
  }
  // The switch has no default, which lets a compiler warn of a Refusal without a case. Such a
  // value would end here, and its empty string would read as no refusal.
  return {};
}

// `offset` may be a record's start or the size NEW needs after the end marker. It is capped before
// it is narrowed to 32 bits: 0x100000005 is said as FFFFFFFF, not as 5. With `shorter`, PPF and
// EBP are left out of the formats offered, as they cannot cut a file.
std::string TellIpsTooFar(uint64_t offset, bool shorter) {
  // A file cut is not what every format can make.
  return Sentence("an IPS patch reaches offsets up to FFFFFF, and NEW needs offset %s: %s can hold it",
                  {HexText(static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX))).view(),
                   shorter ? OtherFormatsList({PatchFormat::ips, PatchFormat::ppf, PatchFormat::ebp}, ", ", " and ")
                           : OtherFormatsList(PatchFormat::ips, ", ", " and ")});
}

std::string TellVcdiffSegmentTooLong(uint64_t at) {
  return Sentence("a VCDIFF window of NEW at byte %s would copy from stretches of OLD more than 4 GiB apart", {at});
}

std::string TellNotReadBack(std::string_view format, std::string_view read) {
  // An empty `read` means the patch was read without complaint but gave other bytes than NEW;
  // otherwise it is the reason reading failed, quoted in brackets.
  if (read.empty())
    return Sentence("the %s patch made does not give NEW when it is read back: none is written", {format});
  return Sentence("the %s patch made does not read back (%s): none is written", {format, read});
}

std::string TellMadeAsAnother(std::string_view format, std::string_view found) {
  return Sentence("the %s patch made reads back as a %s patch: none is written", {format, found});
}

// The formats offered leave out PPF and EBP, not `format` itself, so `format` has to be one of
// those two; another would be named as its own remedy.
std::string TellCannotShrink(PatchFormat format, uint64_t oldSize, uint64_t newSize) {
  return Sentence("%s patches cannot make a file shorter, and NEW has %s bytes where OLD has %s: %s can",
                  {FormatRow(format).name, newSize, oldSize,
                   OtherFormatsList({PatchFormat::ppf, PatchFormat::ebp}, ", ", " and ")});
}
