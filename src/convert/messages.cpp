// Every sentence zembrix-convert says of its own, and how it reaches the console.
#include "convert/messages.h"

#include "formats/patch_formats.h"
#include "io/console.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr char kProgram[] = "zembrix-convert";

std::string Placed(std::string_view sentence, std::string_view place) {
  return place.empty() ? std::string(sentence) : Sentence("%s: %s", {place, sentence});
}

}  // namespace

int Refuse(std::string_view problem, std::string_view place) { return ShowProblem(kProgram, Placed(problem, place)); }

void Note(std::string_view note, std::string_view place) { ShowNote(kProgram, Placed(note, place)); }

void ShowFacts(std::string_view facts) { Console::writeText(Sentence("zembrix-convert: facts: %s", {facts})); }

namespace Said {

std::string ReverseOneWay(std::string_view patch, std::string_view format) {
  return Sentence("--reverse turns back the file that a %s patch makes; %s is %s, a format that works one way only",
                  {ReversibleList(", ", " or "), patch, format});
}

std::string LooksPatchedAlready(std::string_view file, std::string_view patch) {
  return Sentence("%s looks patched already: it is the file %s makes", {file, patch});
}

std::string HoldsAllItWrites(std::string_view file, uint64_t written, std::string_view patch) {
  return Sentence("%s looks patched already: it holds all %s bytes that %s writes", {file, written, patch});
}

std::string MadeFromNotMade(std::string_view file, std::string_view patch) {
  return Sentence("%s is the file %s is made for, not the one it makes: without --reverse, the patch patches it",
                  {file, patch});
}

std::string NoHeaderToSkip(std::string_view file) {
  return Sentence("%s begins with no copier header that zembrix-convert knows (%s): --header skip has none to skip",
                  {file, HeaderKindList()});
}

std::string RunNotSuccessful() {
  return "the script would not end with \"File patched successfully\": no patch is written";
}

std::string RunStopped() { return "the script's run stopped with a failure: no patch is written"; }

std::string ScriptChangesNothing() { return "the script changes no byte of any file: there is no patch to write"; }

std::string ScriptChangesSeveral(size_t count, std::string_view names) {
  return Sentence("the script changes %s files; name the one to write the patch of with --file: %s", {count, names});
}

std::string ScriptDoesNotChange(std::string_view file) { return Sentence("the script changes no byte of %s", {file}); }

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

std::string MakesItAgain(std::string_view patch, std::string_view file) {
  return Sentence("%s makes of %s the bytes it holds: the script changes nothing", {patch, file});
}

std::string MayBePartlyPatched(uint64_t held, uint64_t written, std::string_view patch, std::string_view file) {
  return Sentence("%s of the %s bytes that %s writes hold that value already in %s: it may be partly patched already",
                  {held, written, patch, file});
}

std::string ReverseTurnsBack(std::string_view file, std::string_view patch) {
  return Sentence("--reverse turns %s back into the file %s was made from", {file, patch});
}

std::string HeaderLacking(std::string_view patch, uint64_t header, std::string_view file) {
  return Sentence(
      "%s expects %s bytes more than %s has, as a copier header of %s bytes (%s) would be: it may be for "
      "%s with such a header before it",
      {patch, header, file, header, HeaderKindsOf(header), file});
}

std::string ViewFound(const FileView& view, std::string_view file, std::string_view patch) {
  if (view.kind == ViewKind::header) {
    return Sentence(
        "%s begins with a copier header of %s bytes (%s), which %s is not for: the offsets are moved past "
        "it, and it stays as it is",
        {file, view.length, view.name, patch});
  }
  return Sentence(
      "%s holds the ROM in the %s byte order (%s), and %s is made for another: the offsets are mapped to "
      "its bytes in that order",
      {file, view.name, view.told, patch});
}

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

std::string LooksHeadered(const FileView& header, std::string_view file) {
  return Sentence(
      "%s looks as if it begins with a copier header of %s bytes (%s), and most IPS patches are made for "
      "the file without one: --header skip moves the offsets past it",
      {file, header.length, header.name});
}

std::string MakesAlready(std::string_view file, std::string_view patch) {
  return Sentence("%s is the file %s makes already: the script changes nothing", {file, patch});
}

std::string InPatchOrder(std::string_view made) {
  return Sentence("%s holds the result in the z64 byte order that the patch is made for", {made});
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

std::string ChecksNothing(std::string_view patch, std::string_view file, std::string_view made) {
  return Sentence(
      "%s checks nothing of %s: it cannot tell whether %s is the file it is for; compare %s with the "
      "checksum the patch's author gives",
      {patch, file, file, made});
}

std::string HeadMadeFrom(std::string_view patch, std::string_view format) {
  return Sentence("; zembrix patch script, made by zembrix-convert from %s (%s)", {patch, format}) + kLineEnd;
}

std::string HeadPatches(std::string_view name, uint64_t size, std::string_view read) {
  if (read.empty()) return Sentence("; patches %s (%s bytes)", {name, size}) + kLineEnd;
  return Sentence("; patches %s (%s bytes), its bytes read from %s", {name, size, read}) + kLineEnd;
}

std::string HeadView(const FileView& view, std::string_view file) {
  if (view.kind == ViewKind::header) {
    return Sentence(
               "; %s begins with a copier header of %s bytes (%s), which the patch is not for: the offsets below "
               "are moved past it, and it stays as it is",
               {file, view.length, view.name}) +
           kLineEnd;
  }
  return Sentence(
             "; %s holds the ROM in the %s byte order (%s): the offsets below are those of its bytes in that order",
             {file, view.name, view.told}) +
         kLineEnd;
}

}  // namespace Said
