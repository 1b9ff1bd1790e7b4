// The dry run's notes: what a script author gets wrong and the patcher by design does not
// report. A note never changes what the plain lines say; it follows the line it concerns.

#include "check/notes.h"

#include <string_view>

#include "check/check_messages.h"
#include "dry/file_diagnosis.h"
#include "formats/views.h"
#include "io/console.h"
#include "io/file_names.h"
#include "io/script_reader.h"
#include "patch/commands.h"
#include "patch/patch_run.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

void AddNote(Notes& notes, const Note& note) {
  notes.count = NextCount(notes.count);
  if (notes.show) Console::writeLine(NoteConsoleLine(note));
}

// A note on the run's current line.
void NoteForLine(Notes& notes, const PatchRun& run, Note note) {
  note.line = run.lineNumber;
  AddNote(notes, note);
}

// Letter edits (insertions, removals, replacements) that turn `word` into `other`.
int LetterEdits(std::string_view word, std::string_view other) {
  int row[16];
  if (other.size() >= 16) return 99;
  for (size_t j = 0; j <= other.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= word.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= other.size(); ++j) {
      int above = row[j];
      int replace = diagonal + (word[i - 1] == other[j - 1] ? 0 : 1);
      int best = replace < above + 1 ? replace : above + 1;
      row[j] = best < row[j - 1] + 1 ? best : row[j - 1] + 1;
      diagonal = above;
    }
  }
  return row[other.size()];
}

// The command a keyword probably meant: its blanks removed, within two letter edits.
std::string_view MeantCommand(std::string_view keyword) {
  std::string squeezed;
  for (char letter : keyword) {
    if (letter != ' ') squeezed += letter;
  }
  std::string_view best;
  int fewest = 3;
  for (const CommandKeyword& command : kCommands) {
    int edits = LetterEdits(squeezed, command.keyword);
    if (edits < fewest) {
      fewest = edits;
      best = command.keyword;
    }
  }
  return best;
}

void NoteKeyword(Notes& notes, const PatchRun& run) {
  std::string_view meant = MeantCommand(run.keyword.view());
  NoteKind kind = meant.empty() ? NoteKind::noCommand : NoteKind::misspeltCommand;
  NoteForLine(notes, run, {.kind = kind, .name = std::string(run.keyword.view()), .word = std::string(meant)});
}

// Whether DecimalValue reads `text` as a number: a value other than 0, or 0 written as one.
bool ReadsAsNumber(std::string_view text) {
  if (DecimalValue(Text::of(text)) != 0) return true;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '$') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

// The first bytes of the target, as far as they can be read (a header's mark).
std::string FirstBytes(PatchRun& run) {
  std::string first;
  for (uint32_t at = 0; at < 4; ++at) {
    uint8_t byte;
    if (run.target.seek(static_cast<int32_t>(at)) != kNoFailure || run.target.readByte(byte) != kNoFailure) break;
    first += static_cast<char>(byte);
  }
  return first;
}

// The copier header that the difference between the sizes would be: one the file has (where it
// is the larger), or one whose mark the script's size has and the file lacks; null where none.
const FileView* HeaderBetween(PatchRun& run, int64_t expected, int64_t actual) {
  int64_t apart = actual > expected ? actual - expected : expected - actual;
  std::string first = FirstBytes(run);
  std::span<const uint8_t> start(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  for (const FileView& header : kFileViews) {
    if (header.kind != ViewKind::header || static_cast<uint64_t>(apart) != header.length) continue;
    bool has = actual > expected && CarriesHeader(header, static_cast<uint64_t>(actual), start);
    bool lacks =
        expected > actual && (!header.start.empty() || CarriesHeader(header, static_cast<uint64_t>(expected), {}));
    if (has || lacks) return &header;
  }
  return nullptr;
}

// A size that is not the script's: both, and a copier header that the difference would be.
void NoteSizeMismatch(Notes& notes, PatchRun& run, const Text& targetName) {
  int64_t actual;
  if (run.target.size(actual) != kNoFailure) return;
  int32_t expected = DecimalValue(run.line);
  Note note = {.kind = NoteKind::sizeMismatch, .name = std::string(targetName.view()), .numbers = {expected, actual}};
  if (const FileView* header = HeaderBetween(run, expected, actual)) {
    bool has = actual > expected;
    note.kind = has ? NoteKind::sizeWithHeader : NoteKind::sizeWithoutHeader;
    note.numbers[2] = static_cast<int32_t>(header->length);
    note.word = has ? std::string(header->name) : HeaderKindsOf(header->length);
  }
  NoteForLine(notes, run, note);
}

// The lines that could not run since a FILENAME opened nothing, told once.
void NoteLinesNotRun(Notes& notes) {
  if (notes.linesNotRun == 0) return;
  HostPath path;
  bool found = ResolveName(UsableName(notes.unopenedName), path) == kNoFailure;
  Note note = {.kind = found ? NoteKind::unopenedLinesNotRun : NoteKind::notFoundLinesNotRun,
               .line = notes.unopenedLine,
               .name = std::string(notes.unopenedName.view()),
               .numbers = {notes.linesNotRun}};
  notes.linesNotRun = 0;
  AddNote(notes, note);
}

void NoteFilesize(Notes& notes, const PatchRun& run) {
  std::string_view argument = run.line.view();
  if (ReadsAsNumber(argument)) return;
  size_t end = argument.find_last_not_of(' ');
  if (end != std::string_view::npos && end + 1 < argument.size() && ReadsAsNumber(argument.substr(0, end + 1))) {
    return NoteForLine(notes, run, {.kind = NoteKind::trailingBlanks});
  }
  NoteForLine(notes, run, {.kind = NoteKind::noNumber, .name = std::string(argument)});
}

// The byte the line read, kept with what its first line expects and its last line writes.
void RecordStoryByte(Notes& notes, const PatchRun& run, const PatchbyteFields& fields, const Text& name) {
  if (!notes.byteWasRead) return;
  notes.byteWasRead = false;
  auto [at, added] = notes.storyOf.try_emplace(run.target.file(), notes.stories.size());
  if (added) notes.stories.push_back({name, {}});
  uint8_t now = WrittenNew(fields.newValue);
  auto [byte, first] = notes.stories[at->second].bytes.try_emplace(
      static_cast<uint32_t>(fields.offset), Notes::Story::Byte{notes.byteRead, ComparedOld(fields.oldValue), now});
  if (!first) byte->second.now = now;
}

// Values above FF, and the byte a successful patch wrote: twice, or into the script itself.
void NotePatchbyte(Notes& notes, const PatchRun& run, const Text& targetName, bool applied) {
  PatchbyteFields fields = ParsePatchbyte(run.line.view());
  if (fields.fault != PatchbyteFault::none) return;
  RecordStoryByte(notes, run, fields, targetName);
  if (static_cast<uint32_t>(fields.oldValue) > 0xFF) {
    NoteForLine(notes, run,
                {.kind = NoteKind::oldAbove, .word = std::string(HexText(ComparedOld(fields.oldValue), 4).view())});
  }
  if (static_cast<uint32_t>(fields.newValue) > 0xFF) {
    NoteForLine(notes, run,
                {.kind = NoteKind::newAbove, .word = std::string(HexText(WrittenNew(fields.newValue), 2).view())});
  }
  if (!applied) return;
  const FileIdentity& file = run.target.file();
  auto [earlier, first] =
      notes.patched.emplace(std::make_pair(file, static_cast<uint32_t>(fields.offset)), run.lineNumber);
  if (!first) NoteForLine(notes, run, {.kind = NoteKind::patchedBefore, .numbers = {earlier->second}});
  const FileIdentity& script = run.script.file();
  if (file == script) NoteForLine(notes, run, {.kind = NoteKind::patchesItself});
}

// How many of a file's patched bytes held, before the run, their old value, their new one, or
// neither. An old value above FF never matches a byte.
struct StoryCounts {
  int32_t old = 0;
  int32_t now = 0;
  int32_t neither = 0;
};

StoryCounts CountStoryBytes(const Notes::Story& story) {
  StoryCounts counts;
  for (const auto& [offset, byte] : story.bytes) {
    if (byte.read == byte.old) {
      ++counts.old;
    } else if (byte.read == byte.now) {
      ++counts.now;
    } else {
      ++counts.neither;
    }
  }
  return counts;
}

// Per target file: what its old bytes tell, where they tell more than that the patch applies.
void NoteStories(Notes& notes) {
  for (const Notes::Story& story : notes.stories) {
    auto [old, now, neither] = CountStoryBytes(story);
    int32_t total = old + now + neither;
    std::string name(story.name.view());
    if (neither > 0) {
      AddNote(notes, {.kind = NoteKind::anotherVersion, .name = name, .numbers = {neither, total}});
    } else if (old == 0 && now > 0) {
      AddNote(notes, {.kind = NoteKind::patchedAlready, .name = name, .numbers = {total}});
    } else if (now > 0) {
      AddNote(notes, {.kind = NoteKind::partlyPatched, .name = name, .numbers = {now, total, old}});
    }
  }
}

// A FILENAME: the lines the one before it left unrun, and why this one opened nothing, if it did
// not, which the lines after it wait for.
void NoteFilename(Notes& notes, const PatchRun& run) {
  NoteLinesNotRun(notes);
  notes.unopenedLine = 0;
  if (run.targetOpen()) return;
  OpenObstacle obstacle = WhyNotOpenable(run.line);
  if (obstacle.kind != OpenObstacle::Kind::none) {
    NoteForLine(notes, run,
                {.kind = NoteKind::nameUnopenable, .name = std::string(run.line.view()), .obstacle = obstacle});
  }
  notes.unopenedLine = run.lineNumber;
  notes.unopenedName = run.line;
}

}  // namespace

void PrepareNotes(Notes& notes) { notes.scriptRead = ReadAsItIs(Text::of(kScriptName), notes.script); }

void NoteLine(Notes& notes, PatchRun& run, const Text& targetName, int32_t errorsBefore, bool wasCommand) {
  if (run.script.lastLineCut()) NoteForLine(notes, run, {.kind = NoteKind::lineCut});
  if (!wasCommand) return;
  bool clean = run.errorCount == errorsBefore;
  Command command = CommandOf(run.keyword.view());
  if (!run.targetOpen() && notes.unopenedLine != 0 && (command == Command::filesize || command == Command::patchbyte)) {
    ++notes.linesNotRun;
  }
  switch (command) {
    case Command::filename:
      NoteFilename(notes, run);
      break;
    case Command::filesize:
      if (run.targetOpen()) NoteFilesize(notes, run);
      if (run.targetOpen() && !clean) NoteSizeMismatch(notes, run, targetName);
      break;
    case Command::patchbyte:
      if (run.targetOpen()) NotePatchbyte(notes, run, targetName, clean);
      break;
    case Command::none:
      NoteKeyword(notes, run);
      break;
  }
}

void NoteByteRead(Notes& notes, uint8_t byte) {
  notes.byteWasRead = true;
  notes.byteRead = byte;
}

void NoteScriptEnd(Notes& notes, const PatchRun& run) {
  NoteLinesNotRun(notes);
  NoteStories(notes);
  if (!notes.scriptRead) return;
  const std::string& script = notes.script;
  if (script.find(kLineFeed) != std::string::npos && script.find(kCarriageReturn) == std::string::npos) {
    AddNote(notes, {.kind = NoteKind::oneLine});
  }
  size_t ctrlZ = script.find(kCtrlZ);
  if (run.script.endedAtCtrlZ() && ctrlZ != std::string::npos && ctrlZ + 1 < script.size()) {
    AddNote(notes, {.kind = NoteKind::afterCtrlZ, .numbers = {static_cast<int32_t>(script.size() - ctrlZ - 1)}});
  }
}

void NoteMissingScript(Notes& notes) {
  notes.scriptMissing = true;
  OpenObstacle obstacle = WhyNotOpenable(Text::of(kScriptName));
  if (obstacle.kind == OpenObstacle::Kind::none) return;
  AddNote(notes, {.kind = NoteKind::scriptUnopenable, .obstacle = obstacle});
}
