// The dry run's notes: what a script author gets wrong and the patcher by design does not
// report. A note never changes what the plain lines say; it follows the line it concerns.

#include "check/notes.h"

#include <string_view>

#include "dry/file_diagnosis.h"
#include "io/console.h"
#include "io/file_names.h"
#include "io/script_reader.h"
#include "patch/commands.h"
#include "patch/patch_run.h"
#include "text/copier_headers.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

constexpr char kLead[] = "zembrix-check: note: ";
constexpr char kLineLead[] = "line ";
constexpr char kOneLine[] = "the script has line feeds but no carriage return: it is read as one single line";
constexpr char kAfterCtrlZ[] = "the script ends at a Ctrl-Z: the bytes after it are not read (";
constexpr char kBytes[] = " bytes)";
constexpr char kNoCommand[] = "' is no command, so the line is ignored";
constexpr char kDidYouMean[] = "; did you mean ";
constexpr char kCut[] = "the line is longer than 255 bytes: the rest of it is not read";
constexpr char kNoNumber[] = "' is no number, so FILESIZE expects 0 bytes";
constexpr char kTrailingBlanks[] =
    "the FILESIZE number is followed by blanks, so it is no number and 0 bytes are expected";
constexpr char kNewAbove[] = "the new value is above FF: only its low byte, ";
constexpr char kIsWritten[] = ", is written";
constexpr char kOldAbove[] = "the old value is above FF: only its low 16 bits, ";
constexpr char kAreCompared[] = ", are compared";
constexpr char kPatchedBefore[] = "this byte of the target was patched already, in line ";
constexpr char kPatchesItself[] = "the script patches itself: the lines after this one may read differently";
constexpr char kScriptIs[] = "ZEMBRIX.PAT ";
constexpr char kSoNotFound[] = ", so it counts as not found";
constexpr char kPatchedAlready[] = " looks patched already: all ";
constexpr char kHoldNew[] = " bytes hold their new values";
constexpr char kPartly[] = " looks partly patched: ";
constexpr char kOf[] = " of ";
constexpr char kTheirOld[] = " their old ones";
constexpr char kAnotherVersion[] = " looks like another version of the file, or one patched otherwise: ";
constexpr char kHoldNeither[] = " bytes hold neither the old nor the new value";
constexpr char kExpects[] = "the script expects ";
constexpr char kBytesAnd[] = " bytes, ";
constexpr char kHas[] = " has ";
constexpr char kMore[] = " more, as a copier header (";
constexpr char kFewer[] = " fewer, as a copier header (";
constexpr char kWithoutIt[] = ") has: the script may be for the file without it";
constexpr char kWithOne[] = ") has: the script may be for the file with one";
constexpr char kWasNotFound[] = " was not found";
constexpr char kCouldNotOpen[] = " could not be opened";
constexpr char kSoThe[] = ", so the ";
constexpr char kLinesAfter[] = " line(s) after it that need a file could not run";

void AddNote(Notes& notes, const Text& note) {
  notes.count = NextCount(notes.count);
  if (!notes.show) return;
  Text line = Text::of(kLead);
  line.append(note);
  Console::writeLine(line);
}

void ShowForLine(Notes& notes, const PatchRun& run, std::string_view first, std::string_view second = {},
                 std::string_view third = {}) {
  Text note = Text::of(kLineLead);
  note.append(LongToText(run.lineNumber));
  note.append(": ");
  note.append(first);
  note.append(second);
  note.append(third);
  AddNote(notes, note);
}

// Letter edits (insertions, removals, replacements) between two words.
int Edits(std::string_view a, std::string_view b) {
  int row[16];
  if (b.size() >= 16) return 99;
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      int best = replace < above + 1 ? replace : above + 1;
      row[j] = best < row[j - 1] + 1 ? best : row[j - 1] + 1;
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command a keyword probably meant: its blanks removed, within two letter edits.
std::string_view MeantCommand(std::string_view keyword) {
  std::string squeezed;
  for (char c : keyword) {
    if (c != ' ') squeezed += c;
  }
  std::string_view best;
  int fewest = 3;
  for (const CommandKeyword& c : kCommands) {
    int edits = Edits(squeezed, c.keyword);
    if (edits < fewest) {
      fewest = edits;
      best = c.keyword;
    }
  }
  return best;
}

void NoteKeyword(Notes& notes, const PatchRun& run) {
  std::string_view meant = MeantCommand(run.keyword.view());
  Text quoted = Text::of("'");
  quoted.append(run.keyword);
  if (meant.empty()) return ShowForLine(notes, run, quoted.view(), kNoCommand);
  Text tail = Text::of(kNoCommand);
  tail.append(kDidYouMean);
  tail.append(meant);
  tail.push('?');
  ShowForLine(notes, run, quoted.view(), tail.view());
}

// Whether DecimalValue reads `text` as a number: a value other than 0, or 0 written as one.
bool IsNumber(std::string_view text) {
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

// A size that is not the script's: both, and a copier header that the difference would be.
void NoteSizeMismatch(Notes& notes, PatchRun& run, const Text& targetName) {
  int64_t actual;
  if (run.target.size(actual) != kNoFailure) return;
  int32_t expected = DecimalValue(run.line);
  Text note = Text::of(kExpects);
  note.append(LongToText(expected));
  note.append(kBytesAnd);
  note.append(targetName);
  note.append(kHas);
  note.append(std::to_string(actual));
  int64_t apart = actual > expected ? actual - expected : expected - actual;
  std::string first = FirstBytes(run);
  std::span<const uint8_t> start(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  for (const CopierHeader& header : kCopierHeaders) {
    if (static_cast<uint64_t>(apart) != header.length) continue;
    // The file has the header, or the script's size has the mark of one the file lacks.
    bool has = actual > expected && CarriesHeader(header, static_cast<uint64_t>(actual), start);
    bool lacks =
        expected > actual && (!header.start.empty() || CarriesHeader(header, static_cast<uint64_t>(expected), {}));
    if (!has && !lacks) continue;
    note.append(": ");
    note.append(LongToText(static_cast<int32_t>(apart)));
    note.append(has ? kMore : kFewer);
    note.append(has ? std::string(header.kind) : HeaderKindsOf(header.length));
    note.append(has ? kWithoutIt : kWithOne);
    break;
  }
  ShowForLine(notes, run, note.view());
}

// The lines that could not run since a FILENAME opened nothing, told once.
void NoteLinesNotRun(Notes& notes) {
  if (notes.linesNotRun == 0) return;
  HostPath path;
  bool found = ResolveName(UsableName(notes.unopenedName), path) == kNoFailure;
  Text note = Text::of(kLineLead);
  note.append(LongToText(notes.unopenedLine));
  note.append(": ");
  note.append(notes.unopenedName);
  note.append(found ? kCouldNotOpen : kWasNotFound);
  note.append(kSoThe);
  note.append(LongToText(notes.linesNotRun));
  note.append(kLinesAfter);
  notes.linesNotRun = 0;
  AddNote(notes, note);
}

void NoteFilesize(Notes& notes, const PatchRun& run) {
  std::string_view argument = run.line.view();
  if (IsNumber(argument)) return;
  size_t end = argument.find_last_not_of(' ');
  if (end != std::string_view::npos && end + 1 < argument.size() && IsNumber(argument.substr(0, end + 1))) {
    return ShowForLine(notes, run, kTrailingBlanks);
  }
  Text quoted = Text::of("'");
  quoted.append(argument);
  ShowForLine(notes, run, quoted.view(), kNoNumber);
}

// The byte the line read, kept with what its first line expects and its last line writes.
void CountStory(Notes& notes, const PatchRun& run, const PatchbyteFields& fields, const Text& name) {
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
  CountStory(notes, run, fields, targetName);
  if (static_cast<uint32_t>(fields.oldValue) > 0xFF) {
    ShowForLine(notes, run, kOldAbove, HexText(ComparedOld(fields.oldValue), 4).view(), kAreCompared);
  }
  if (static_cast<uint32_t>(fields.newValue) > 0xFF) {
    ShowForLine(notes, run, kNewAbove, HexText(WrittenNew(fields.newValue), 2).view(), kIsWritten);
  }
  if (!applied) return;
  const FileIdentity& file = run.target.file();
  auto [earlier, first] =
      notes.patched.emplace(std::make_pair(file, static_cast<uint32_t>(fields.offset)), run.lineNumber);
  if (!first) ShowForLine(notes, run, kPatchedBefore, LongToText(earlier->second).view());
  const FileIdentity& script = run.script.file();
  if (file == script) ShowForLine(notes, run, kPatchesItself);
}

// Per target file: what its old bytes tell, where they tell more than that the patch applies.
void NoteStories(Notes& notes) {
  for (const Notes::Story& story : notes.stories) {
    // What each byte held before the run: its old value, its new one, or neither. An old value
    // above FF never matches a byte.
    int32_t old = 0;
    int32_t now = 0;
    int32_t neither = 0;
    for (const auto& [offset, byte] : story.bytes) {
      if (byte.read == byte.old) {
        ++old;
      } else if (byte.read == byte.now) {
        ++now;
      } else {
        ++neither;
      }
    }
    int32_t total = old + now + neither;
    Text note = story.name;
    if (neither > 0) {
      note.append(kAnotherVersion);
      note.append(LongToText(neither));
      note.append(kOf);
      note.append(LongToText(total));
      note.append(kHoldNeither);
    } else if (old == 0 && now > 0) {
      note.append(kPatchedAlready);
      note.append(LongToText(total));
      note.append(kHoldNew);
    } else if (now > 0) {
      note.append(kPartly);
      note.append(LongToText(now));
      note.append(kOf);
      note.append(LongToText(total));
      note.append(kHoldNew);
      note.append(", ");
      note.append(LongToText(old));
      note.append(kTheirOld);
    } else {
      continue;
    }
    AddNote(notes, note);
  }
}

}  // namespace

void PrepareNotes(Notes& notes) { notes.scriptRead = ReadAsItIs(Text::of(kScriptName), notes.script); }

void NoteLine(Notes& notes, PatchRun& run, const Text& targetName, int32_t errorsBefore, bool wasCommand) {
  if (run.script.lastLineCut()) ShowForLine(notes, run, kCut);
  if (!wasCommand) return;
  bool clean = run.errorCount == errorsBefore;
  Command command = CommandOf(run.keyword.view());
  if (!run.targetOpen() && notes.unopenedLine != 0 && (command == Command::filesize || command == Command::patchbyte)) {
    ++notes.linesNotRun;
  }
  switch (command) {
    case Command::filename:
      NoteLinesNotRun(notes);
      notes.unopenedLine = 0;
      if (!run.targetOpen()) {
        std::string why = WhyNotOpenable(run.line);
        if (!why.empty()) ShowForLine(notes, run, run.line.view(), " ", why);
        notes.unopenedLine = run.lineNumber;
        notes.unopenedName = run.line;
      }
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
    AddNote(notes, Text::of(kOneLine));
  }
  size_t ctrlZ = script.find(kCtrlZ);
  if (run.script.endedAtCtrlZ() && ctrlZ != std::string::npos && ctrlZ + 1 < script.size()) {
    Text note = Text::of(kAfterCtrlZ);
    note.append(LongToText(static_cast<int32_t>(script.size() - ctrlZ - 1)));
    note.append(kBytes);
    AddNote(notes, note);
  }
}

void NoteMissingScript(Notes& notes) {
  notes.scriptMissing = true;
  std::string why = WhyNotOpenable(Text::of(kScriptName));
  if (why.empty()) return;
  Text note = Text::of(kScriptIs);
  note.append(why);
  note.append(kSoNotFound);
  AddNote(notes, note);
}
