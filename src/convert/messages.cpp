// Every sentence zembrix-convert says of its own, and how it reaches the console.
#include "convert/messages.h"

#include "formats/patch_formats.h"
#include "io/console.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

// Builds the sentences the program tells its user and sends them out under the program's name. The
// functions in Said only return text and print nothing: a caller can hand it to Refuse for a
// problem or to Note for a remark, and both put the place, if there is one, in front. The Head
// functions among them return lines for the script itself instead. The values in braces fill the
// %s slots from left to right, numbers as well as text, so rewording a sentence means keeping the
// slots and the list in step.
constexpr char kProgram[] = "zembrix-convert";

// An empty place leaves the sentence as it is, so no stray ": " comes first. The place is printed
// before the sentence though it is the second parameter.
std::string Placed(std::string_view sentence, std::string_view place) {
  return place.empty() ? std::string(sentence) : Sentence("%s: %s", {place, sentence});
}

// The header --header add makes for a file of `size` bytes, as the messages tell it: zero bytes,
// or fwNES's, which counts the file's disk sides.
std::string MadeHeaderText(const FileView& header, uint64_t size) {
  // A piece of 0 marks a header that doesn't count the file's size. Returning here also keeps the
  // division below from dividing by zero.
  if (header.piece == 0) return Sentence("a copier header of %s zero bytes (%s)", {header.length, header.name});
  // Whole pieces only, the remainder is dropped: with a piece of 65500, a file of 131000 bytes has
  // 2 sides, and so has one of 131016.
  uint64_t sides = size / header.piece;
  // Only a count of 1 takes "side"; a file shorter than one piece is told as "0 disk sides".
  return Sentence("a copier header of %s bytes (%s) for %s disk %s",
                  {header.length, header.name, sides, sides == 1 ? "side" : "sides"});
}

}  // namespace

// Passes on what ShowProblem returns, so a caller can tell the problem and return its status in
// one statement.
int Refuse(std::string_view problem, std::string_view place) { return ShowProblem(kProgram, Placed(problem, place)); }

void Note(std::string_view note, std::string_view place) { ShowNote(kProgram, Placed(note, place)); }

// Written straight to the console, not through ShowNote, so the "facts:" mark stands right after
// the program's name. That name is spelled out in the text here: changing kProgram does not change
// it.
void ShowFacts(std::string_view facts) { Console::writeText(Sentence("zembrix-convert: facts: %s", {facts})); }

namespace Said {

// The formats that can be turned back come from ReversibleList at each call, so the sentence
// follows that list and names none itself.
std::string ReverseOneWay(std::string_view patch, std::string_view format) {
  return Sentence("--reverse turns back the file that a %s patch makes; %s is %s, a format that works one way only",
                  {ReversibleList(", ", " or "), patch, format});
}

std::string LooksPatchedAlready(std::string_view file, std::string_view patch) {
  return Sentence("%s looks patched already: it is the file %s makes", {file, patch});
}

// Weaker than LooksPatchedAlready: here only the bytes that the patch writes were found in place,
// which does not say that the rest of the file is the one it makes.
std::string HoldsAllItWrites(std::string_view file, uint64_t written, std::string_view patch) {
  return Sentence("%s looks patched already: it holds all %s bytes that %s writes", {file, written, patch});
}

std::string MadeFromNotMade(std::string_view file, std::string_view patch) {
  return Sentence("%s is the file %s is made for, not the one it makes: without --reverse, the patch patches it",
                  {file, patch});
}

// The choice is used twice, as the option's value and as the verb: "skip" gives "--header skip has
// none to skip". A choice that does not read as a verb for taking a header away would spoil the
// sentence.
std::string NoHeaderToSkip(std::string_view file, std::string_view choice) {
  return Sentence("%s begins with no copier header that zembrix-convert knows (%s): --header %s has none to %s",
                  {file, HeaderKindList(), choice, choice});
}

std::string HeaderThereAlready(const FileView& header, std::string_view file) {
  return Sentence(
      "%s begins with a copier header of %s bytes (%s) already: --header add puts one before a file that has none",
      {file, header.length, header.name});
}

std::string MadeForItAsItIs(std::string_view patch, std::string_view file) {
  return Sentence("%s is made for %s as it is, with no header before it: --header add is not for it", {patch, file});
}

// For a header whose holds text is not empty; an empty one would leave bare brackets at the end.
// HeaderLacking makes the same point when the header was not asked for.
std::string CannotMakeHeader(const FileView& header, std::string_view patch, std::string_view file) {
  return Sentence(
      "--header add cannot make up the %s header that %s expects before %s: it holds the cartridge's facts (%s)",
      {header.name, patch, file, header.holds});
}

std::string RunNotSuccessful() {
  return "the script would not end with \"File patched successfully\": no patch is written";
}

std::string RunStopped() { return "the script's run stopped with a failure: no patch is written"; }

std::string ScriptChangesNothing() { return "the script changes no byte of any file: there is no patch to write"; }

// The names arrive as one text, already joined, and end the sentence so that the user can pick one
// for --file.
std::string ScriptChangesSeveral(size_t count, std::string_view names) {
  return Sentence("the script changes %s files; name the one to write the patch of with --file: %s", {count, names});
}

std::string ScriptDoesNotChange(std::string_view file) { return Sentence("the script changes no byte of %s", {file}); }

// The "an" is fixed, so the format's name has to be one that takes it, as IPS does. The last
// offset must fit in 32 bits, as the cast keeps only the low ones: 0x100000000 would be told as 0.
// The HexText temporaries live until the return's full expression ends, so their views hold while
// Sentence reads them; a view kept in a variable would dangle.
std::string ReachesPast(std::string_view format, uint64_t lastOffset, std::string_view file, uint32_t offset) {
  return Sentence("an %s patch reaches offsets up to %s: the script changes %s at offset %s",
                  {format, HexText(static_cast<uint32_t>(lastOffset)).view(), file, HexText(offset).view()});
}

std::string ScriptChangesStandardInput() {
  return "the script changes standard input (an empty FILENAME): a patch is made of a file the script names, not of "
         "standard input";
}

std::string WritesNothing(std::string_view patch, std::string_view file) {
  return Sentence("%s writes no byte of %s: the script changes nothing", {patch, file});
}

// Differs from WritesNothing in the cause: there the patch writes no byte at all, here its result
// equals what the file holds already.
std::string MakesItAgain(std::string_view patch, std::string_view file) {
  return Sentence("%s makes of %s the bytes it holds: the script changes nothing", {patch, file});
}

// The count already held comes first, then the total: 3 and 8 give "3 of the 8 bytes". With both
// equal, HoldsAllItWrites is the sentence that fits.
std::string MayBePartlyPatched(uint64_t held, uint64_t written, std::string_view patch, std::string_view file) {
  return Sentence("%s of the %s bytes that %s writes hold that value already in %s: it may be partly patched already",
                  {held, written, patch, file});
}

std::string ReverseTurnsBack(std::string_view file, std::string_view patch) {
  return Sentence("--reverse turns %s back into the file %s was made from", {file, patch});
}

// Tells that the file is shorter than the patch expects by what a copier header would take, and
// what to do about it. All endings share the first half in `lacking`; `added` is the header that
// --header add would put there, `size` the size its text is worked out from, and `fit` how the
// patch took to the file with it.
std::string HeaderLacking(std::string_view patch, uint64_t header, std::string_view file, const FileView& added,
                          uint64_t size, AddedFit fit) {
  std::string lacking = Sentence("%s expects %s bytes more than %s has, as a copier header of %s bytes (%s) would be",
                                 {patch, header, file, header, HeaderKindsOf(header)});
  std::string made = MadeHeaderText(added, size);
  // Tested before the fit, as a header with facts of the cartridge in it cannot be made up
  // whatever the fit says. The text is read through the pointer, so it must not be null; empty
  // means that nothing stands in the way.
  if (*added.holds != '\0') {
    return Sentence(
        "%s: it may be for %s with such a header before it, which --header add cannot make up: the %s header "
        "holds the cartridge's facts (%s)",
        {lacking, file, added.name, added.holds});
  }
  // The one case that says "it is for" rather than "it may be for", since the patch passed with
  // the made header. The command is spelled out with the user's own names.
  if (fit == AddedFit::passes) {
    return Sentence(
        "%s: it is for %s with %s before it, which zembrix-convert --apply NEW --header add %s %s puts there",
        {lacking, file, made, patch, file});
  }
  // No command is offered here: another header of that length may still fit, but the one --header
  // add makes does not.
  if (fit == AddedFit::fails) {
    return Sentence(
        "%s: it may be for %s with such a header before it, but not with %s, which is what --header add puts there",
        {lacking, file, made});
  }
  // Neither passed nor failed, so the sentence stays a "may be" and still gives the command to
  // try. The made header is the last value here, not the third as above.
  return Sentence(
      "%s: it may be for %s with such a header before it; zembrix-convert --apply NEW --header add %s %s puts %s "
      "there",
      {lacking, file, patch, file, made});
}

// Tells how the file differs from what the patch was made for. `without` is the name of a file
// written with the header left out, empty where the header is kept; `order` is the byte order of
// the patch and matters only to a view that is no header. HeadView chooses by the same tests for
// the script, so the two should change together.
std::string ViewFound(const FileView& view, std::string_view file, std::string_view patch, std::string_view order,
                      std::string_view without) {
  if (view.kind == ViewKind::header && !without.empty()) {
    return Sentence(
        "%s begins with a copier header of %s bytes (%s), which %s is not for: the offsets are moved past "
        "it, and %s is written without it",
        {file, view.length, view.name, patch, without});
  }
  if (view.kind == ViewKind::header) {
    return Sentence(
        "%s begins with a copier header of %s bytes (%s), which %s is not for: the offsets are moved past "
        "it, and it stays as it is",
        {file, view.length, view.name, patch});
  }
  // With a patch made for an order other than z64, the view's name is left out and only its told
  // text is used, which describes the file against the patch's order. With z64 the name can stand
  // for the file's own order, as in the last sentence.
  if (order != "z64") {
    return Sentence(
        "%s holds the ROM in another byte order than the %s one %s is made for (against it, %s): the offsets "
        "are mapped to its bytes in that order",
        {file, order, patch, view.told});
  }
  return Sentence(
      "%s holds the ROM in the %s byte order (%s), and %s is made for another: the offsets are mapped to "
      "its bytes in that order",
      {file, view.name, view.told, patch});
}

// Only the ending depends on `script`: a script has yet to turn the file back, while a written
// file is the earlier one already.
std::string AppliedBackwards(std::string_view file, std::string_view patch, bool script) {
  if (script) {
    return Sentence(
        "%s is the file %s makes, so it is applied backwards: the script turns it back into the file the "
        "patch was made from",
        {file, patch});
  }
  return Sentence(
      "%s is the file %s makes, so it is applied backwards: the file written is the one the patch was made from",
      {file, patch});
}

// As worded, the number counts the patch that was applied too, while `others` lists just the ones
// left out, already joined.
std::string OtherFilesLeft(std::string_view patch, uint64_t files, std::string_view file, std::string_view name,
                           std::string_view others) {
  return Sentence("%s holds patches for %s files: %s is its %s, and its patches for the others (%s) were not applied",
                  {patch, files, file, name, others});
}

std::string HeaderAdded(std::string_view patch, std::string_view file, const FileView& header, uint64_t size) {
  return Sentence(
      "%s is applied to %s, as --header add asks: the file it makes holds that header as the patch leaves it",
      {patch, WithHeaderAdded(file, header, size)});
}

// An empty `made` means there is no written file to leave the header out of, so --header remove is
// offered only in the longer sentence.
std::string LooksHeadered(const FileView& header, std::string_view file, std::string_view made) {
  if (!made.empty()) {
    return Sentence(
        "%s looks as if it begins with a copier header of %s bytes (%s), and most IPS patches are made for "
        "the file without one: --header skip moves the offsets past it, and --header remove also leaves it out of %s",
        {file, header.length, header.name, made});
  }
  return Sentence(
      "%s looks as if it begins with a copier header of %s bytes (%s), and most IPS patches are made for "
      "the file without one: --header skip moves the offsets past it",
      {file, header.length, header.name});
}

std::string MakesAlready(std::string_view file, std::string_view patch) {
  return Sentence("%s is the file %s makes already: the script changes nothing", {file, patch});
}

std::string InPatchOrder(std::string_view made, std::string_view order) {
  return Sentence("%s holds the result in the %s byte order that the patch is made for", {made, order});
}

std::string ApplyWrites(std::string_view patch, std::string_view file, uint64_t size) {
  return Sentence("zembrix-convert --apply NEW %s %s writes the file it makes, of %s bytes", {patch, file, size});
}

std::string KeepsTheSize(std::string_view patch, std::string_view file) {
  return Sentence(
      "%s keeps the size of %s: without --apply it becomes the script that changes the file in place, "
      "its old bytes checked, which zembrix-diff --reverse can undo",
      {patch, file});
}

// Pairs with ChecksOnlySize, for a patch that checks the size and nothing more. In both, the
// file's name fills two slots in a row.
std::string ChecksNothing(std::string_view patch, std::string_view file, std::string_view made) {
  return Sentence(
      "%s checks nothing of %s: it cannot tell whether %s is the file it is for; compare %s with the "
      "checksum the patch's author gives",
      {patch, file, file, made});
}

// Right before the patch, wrong after it, and not written: the only one of these checksum
// sentences that points to --fix-checksum. ChecksumFixed is the same case once written. All the
// parameters are of one type, so the compiler will not notice two that are swapped.
std::string ChecksumBroken(std::string_view system, std::string_view sum, std::string_view made, std::string_view file,
                           std::string_view stored, std::string_view due) {
  return Sentence(
      "the %s %s of %s, right in %s, is wrong after the patch: it holds %s where %s is due; --fix-checksum "
      "writes it",
      {system, sum, made, file, stored, due});
}

// The parameters run stored, due, but the sentence says "due in place of stored", so the list
// turns them round. The next two functions do the same; ChecksumBroken does not.
std::string ChecksumFixed(std::string_view system, std::string_view sum, std::string_view made, std::string_view file,
                          std::string_view stored, std::string_view due) {
  return Sentence("the %s %s of %s, right in %s and wrong after the patch, is written: %s in place of %s",
                  {system, sum, made, file, due, stored});
}

std::string ChecksumWrongBefore(std::string_view system, std::string_view sum, std::string_view made,
                                std::string_view file, std::string_view stored, std::string_view due) {
  return Sentence(
      "the %s %s of %s was wrong in %s already, before the patch: it is written as asked, %s in place of %s",
      {system, sum, made, file, due, stored});
}

// For a source in which there was no such checksum to compare with, so it is called neither right
// nor wrong before the patch.
std::string ChecksumNotBefore(std::string_view system, std::string_view sum, std::string_view made,
                              std::string_view file, std::string_view stored, std::string_view due) {
  return Sentence("the %s %s of %s, which %s does not hold as such a ROM, is written as asked: %s in place of %s",
                  {system, sum, made, file, due, stored});
}

// Takes a single value, because what is stored and what is due are the same here.
std::string ChecksumRight(std::string_view system, std::string_view sum, std::string_view made,
                          std::string_view value) {
  return Sentence("the %s %s of %s is right after the patch: %s", {system, sum, made, value});
}

// A phrase, not a sentence: it can fill a slot such as `made` where the result has no name of its
// own.
std::string PatchedFile(std::string_view file) { return Sentence("the patched %s", {file}); }

std::string NoRomChecksum(std::string_view made) {
  return Sentence(
      "%s holds no checksum that --fix-checksum knows (a Game Boy, Mega Drive, SNES or N64 header): none is written",
      {made});
}

std::string UnknownBootCode(std::string_view made, std::string_view crc) {
  return Sentence(
      "the N64 boot code of %s is none whose CRCs are known (the CRC-32 of its bytes 0x40 to 0xFFF is %s): its "
      "CRCs are left as they are",
      {made, crc});
}

std::string ChecksumOfStream(std::string_view made) {
  return Sentence("%s is written as it goes, no regular file: its checksum cannot be written after the patch", {made});
}

std::string ChecksOnlySize(std::string_view patch, std::string_view file, std::string_view made) {
  return Sentence(
      "%s checks only the size of %s: it cannot tell whether %s is the file it is for; compare %s with the "
      "checksum the patch's author gives",
      {patch, file, file, made});
}

// Begins with ";" and ends with a line end, as the other Head functions do, because the text goes
// into the script as a whole line. The sentences for the console carry neither.
std::string HeadMadeFrom(std::string_view patch, std::string_view format) {
  return Sentence("; zembrix patch script, made by zembrix-convert from %s (%s)", {patch, format}) + kLineEnd;
}

// An empty `read` leaves out where the bytes came from; otherwise the script names one file and
// its bytes were read from another.
std::string HeadPatches(std::string_view name, uint64_t size, std::string_view read) {
  if (read.empty()) return Sentence("; patches %s (%s bytes)", {name, size}) + kLineEnd;
  return Sentence("; patches %s (%s bytes), its bytes read from %s", {name, size, read}) + kLineEnd;
}

// The script's counterpart of ViewFound. It has no case for a header left out, as the script
// changes the file in place and the header stays. It says "the patch" without a name.
std::string HeadView(const FileView& view, std::string_view file, std::string_view order) {
  if (view.kind == ViewKind::header) {
    return Sentence(
               "; %s begins with a copier header of %s bytes (%s), which the patch is not for: the offsets below "
               "are moved past it, and it stays as it is",
               {file, view.length, view.name}) +
           kLineEnd;
  }
  if (order != "z64") {
    return Sentence(
               "; %s holds the ROM in another byte order than the %s one the patch is made for (against it, %s): "
               "the offsets below are those of its bytes in that order",
               {file, order, view.told}) +
           kLineEnd;
  }
  return Sentence(
             "; %s holds the ROM in the %s byte order (%s): the offsets below are those of its bytes in that order",
             {file, view.name, view.told}) +
         kLineEnd;
}

// A phrase to be set into a sentence, as HeaderAdded does; `size` is used only to count disk
// sides, and only for a header that counts them.
std::string WithHeaderAdded(std::string_view file, const FileView& header, uint64_t size) {
  return Sentence("%s with %s before it", {file, MadeHeaderText(header, size)});
}

// Takes due before stored, the other way round from the Checksum functions above. Both are plain
// text, so a call copied from one of those would compile and tell the two values swapped.
std::string HeadChecksum(std::string_view system, std::string_view sum, std::string_view due, std::string_view stored) {
  return Sentence("; the lines below write the %s %s as the patched bytes make it: %s in place of %s",
                  {system, sum, due, stored}) +
         kLineEnd;
}

}  // namespace Said
