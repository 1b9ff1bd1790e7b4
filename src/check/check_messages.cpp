// zembrix-check's messages: every note's sentence, in one table, filled from what the notes found.
#include "check/check_messages.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "text/sentence.h"

namespace {

// The field of a note that fills a blank of its sentence; `none` ends the list.
enum class Field { none, line, name, word, obstacle, first, second, third };

// Ties one kind of note to its wording and to the fields that fill it. The table is indexed by
// kind, so `kind` is there only for the compile-time check of the order.
struct NoteSentence {
  NoteKind kind;
  // Each %s takes the next entry of `blanks`, so the two must agree in number and order; the
  // assertion below the table does not compare them.
  const char* form;
  // Entries left out of an initializer are zero, which is Field::none. Six is what the two copier
  // header sentences need, and they fill the array with no `none` at the end; a sentence with a
  // seventh blank needs a larger array.
  Field blanks[6];
};

// Every note's sentence, in the order of the kinds.
constexpr NoteSentence kNoteSentences[] = {
    {.kind = NoteKind::oneLine,
     .form = "the script has line feeds but no carriage return: it is read as one single line",
     .blanks = {}},
    {.kind = NoteKind::afterCtrlZ,
     .form = "the script ends at a Ctrl-Z: the bytes after it are not read (%s bytes)",
     .blanks = {Field::first}},
    {.kind = NoteKind::scriptUnopenable,
     .form = "ZEMBRIX.PAT %s, so it counts as not found",
     .blanks = {Field::obstacle}},
    {.kind = NoteKind::lineCut,
     .form = "line %s: the line is longer than 255 bytes: the rest of it is not read",
     .blanks = {Field::line}},
    {.kind = NoteKind::noCommand,
     .form = "line %s: '%s' is no command, so the line is ignored",
     .blanks = {Field::line, Field::name}},
    {.kind = NoteKind::misspeltCommand,
     .form = "line %s: '%s' is no command, so the line is ignored; did you mean %s?",
     .blanks = {Field::line, Field::name, Field::word}},
    {.kind = NoteKind::noNumber,
     .form = "line %s: '%s' is no number, so FILESIZE expects 0 bytes",
     .blanks = {Field::line, Field::name}},
    {.kind = NoteKind::trailingBlanks,
     .form = "line %s: the FILESIZE number is followed by blanks, so it is no number and 0 bytes are expected",
     .blanks = {Field::line}},
    {.kind = NoteKind::oldAbove,
     .form = "line %s: the old value is above FF: only its low 16 bits, %s, are compared",
     .blanks = {Field::line, Field::word}},
    {.kind = NoteKind::newAbove,
     .form = "line %s: the new value is above FF: only its low byte, %s, is written",
     .blanks = {Field::line, Field::word}},
    {.kind = NoteKind::patchedBefore,
     .form = "line %s: this byte of the target was patched already, in line %s",
     .blanks = {Field::line, Field::first}},
    {.kind = NoteKind::patchesItself,
     .form = "line %s: the script patches itself: the lines after this one may read differently",
     .blanks = {Field::line}},
    {.kind = NoteKind::nameUnopenable, .form = "line %s: %s %s", .blanks = {Field::line, Field::name, Field::obstacle}},
    {.kind = NoteKind::notFoundLinesNotRun,
     .form = "line %s: %s was not found, so the %s line(s) after it that need a file could not run",
     .blanks = {Field::line, Field::name, Field::first}},
    {.kind = NoteKind::unopenedLinesNotRun,
     .form = "line %s: %s could not be opened, so the %s line(s) after it that need a file could not run",
     .blanks = {Field::line, Field::name, Field::first}},
    {.kind = NoteKind::sizeMismatch,
     .form = "line %s: the script expects %s bytes, %s has %s",
     .blanks = {Field::line, Field::first, Field::name, Field::second}},
    {.kind = NoteKind::sizeWithHeader,
     .form = "line %s: the script expects %s bytes, %s has %s: %s more, as a copier header (%s) has: the script may "
             "be for the file without it",
     .blanks = {Field::line, Field::first, Field::name, Field::second, Field::third, Field::word}},
    {.kind = NoteKind::sizeWithoutHeader,
     .form = "line %s: the script expects %s bytes, %s has %s: %s fewer, as a copier header (%s) has: the script may "
             "be for the file with one",
     .blanks = {Field::line, Field::first, Field::name, Field::second, Field::third, Field::word}},
    {.kind = NoteKind::patchedAlready,
     .form = "%s looks patched already: all %s bytes hold their new values",
     .blanks = {Field::name, Field::first}},
    {.kind = NoteKind::partlyPatched,
     .form = "%s looks partly patched: %s of %s bytes hold their new values, %s their old ones",
     .blanks = {Field::name, Field::first, Field::second, Field::third}},
    {.kind = NoteKind::anotherVersion,
     .form = "%s looks like another version of the file, or one patched otherwise: %s of %s bytes hold neither the "
             "old nor the new value",
     .blanks = {Field::name, Field::first, Field::second}},
};

// Compares each entry's kind with its index while compiling, because NoteConsoleLine finds a
// sentence by position alone. An entry out of place would give a note another kind's wording and
// blanks.
constexpr bool InKindOrder() {
  for (size_t at = 0; at < std::size(kNoteSentences); ++at) {
    if (static_cast<size_t>(kNoteSentences[at].kind) != at) return false;
  }
  return true;
}
// The order alone would still hold if entries were lacking at the end, so the size is checked too.
// anotherVersion stands here for the last kind: one added after it in NoteKind has to take its
// place in this line.
static_assert(InKindOrder() && std::size(kNoteSentences) == static_cast<size_t>(NoteKind::anotherVersion) + 1,
              "every kind of note has its sentence, in the order of the kinds");

// Why a file that is there could not be opened, as the rest of a sentence about it.
std::string ObstacleText(const OpenObstacle& obstacle) {
  // Each text starts with a verb, since the sentence puts the name before it: "ZEMBRIX.PAT is a
  // directory, so it counts as not found".
  switch (obstacle.kind) {
    case OpenObstacle::Kind::directory:
      return "is a directory";
    case OpenObstacle::Kind::readOnly:
      return "is read-only";
    case OpenObstacle::Kind::readOnlyFileSystem:
      return "is on a read-only file system";
    case OpenObstacle::Kind::runningProgram:
      return "is in use as a running program";
    case OpenObstacle::Kind::caseTwins: {
      std::string names;
      // The separator goes before every name but the first, when `names` is still empty: twins
      // A.BIN and a.bin give "A.BIN, a.bin".
      for (const std::string& twin : obstacle.twins) names += (names.empty() ? "" : ", ") + twin;
      return Sentence("matches several files when case is ignored: %s", {names});
    }
    // strerror may reuse its buffer at a later call; the returned std::string holds a copy of the
    // text.
    case OpenObstacle::Kind::hostError:
      return std::strerror(obstacle.error);
    // The notes that carry an obstacle are made only after its kind was found to be other than
    // `none`, so the empty text below does not reach their sentences.
    case OpenObstacle::Kind::none:
      break;
  }
  return {};
}

// Turns a table entry into the value this note holds for it. Line and numbers are passed as
// integers, the rest as text.
Blank FieldBlank(const Note& note, Field field) {
  switch (field) {
    case Field::line:
      return note.line;
    case Field::name:
      return note.name;
    case Field::word:
      return note.word;
    case Field::obstacle:
      return ObstacleText(note.obstacle);
    // What a number means depends on the kind: for patchedBefore the first is a line, for
    // partlyPatched the three are new, total and old. So {3, 10, 7} reads "3 of 10 bytes hold
    // their new values, 7 their old ones".
    case Field::first:
      return note.numbers[0];
    case Field::second:
      return note.numbers[1];
    case Field::third:
      return note.numbers[2];
    // NoteConsoleLine leaves these entries out before it calls, so this case only completes the
    // switch.
    case Field::none:
      break;
  }
  return "";
}

}  // namespace

Text NoteConsoleLine(const Note& note) {
  // The index needs no check at run time: the assertion on the table gives every kind up to
  // anotherVersion its own entry.
  const NoteSentence& sentence = kNoteSentences[static_cast<size_t>(note.kind)];
  std::vector<Blank> blanks;
  // Goes through the whole array and skips `none` instead of looking for an end mark, which a
  // sentence with six blanks does not have. The order of the fields is kept, as the form relies on
  // it.
  for (Field field : sentence.blanks) {
    if (field != Field::none) blanks.push_back(FieldBlank(note, field));
  }
  // Made whole, then cut as every console line is, so that a long name is cut where the line ends.
  return Text::of(Sentence("zembrix-check: note: %s", {Sentence(sentence.form, blanks)}));
}
