// The patch script's format: the checks of names and the lines that script writers put.
#include "text/script_format.h"

#include <algorithm>
#include <cstring>

#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr char kEmptyName[] = "an empty name would patch standard input";
constexpr char kNameUnwritable[] =
    "it holds a carriage return, line feed, NUL or Ctrl-Z, which a script line cannot carry";
constexpr char kDriveName[] = "it begins with a letter and ':', which the patcher reads as a drive";
constexpr char kNoFileName[] = "its last component is empty, '.' or '..', which names no file";
constexpr char kBackslashName[] = "it holds '\\', which the patcher reads as a directory separator";

constexpr char kDriveOption[] =
    "option '--name': a name that begins with a letter and ':' is read by the patcher as a drive";
constexpr char kNoFileOption[] =
    "option '--name': a name whose last component is empty, '.' or '..' names no file the patcher can open";

// Copies the piece without a closing NUL and returns its length, by which the caller moves on; the
// caller must have made room at `to`.
size_t PutPiece(char* to, std::string_view piece) {
  std::memcpy(to, piece.data(), piece.size());
  return piece.size();
}

// Takes the text before `word` out of `rest`, together with the word and the one character after
// it, whatever that is. False if `rest` holds no `word`. The fields are views into the argument:
// a script line is parsed without copying it.
bool SplitAt(std::string_view& rest, std::string_view word, std::string_view& before) {
  size_t at = rest.find(word);
  if (at == std::string_view::npos) return false;
  before = rest.substr(0, at);
  // Where `word` ends the argument there is no character after it to skip, so the count can pass
  // the end by one and is capped: "1F CHANGE" has 9 bytes, `removed` is 2 + 7 + 1 = 10, and `rest`
  // becomes empty.
  size_t removed = at + word.size() + 1;
  rest.remove_prefix(removed < rest.size() ? removed : rest.size());
  return true;
}

}  // namespace

bool NextScriptLine(std::string_view script, size_t& at, Text& line) {
  if (at >= script.size() || script[at] == kCtrlZ) return false;
  size_t end = at;
  while (end < script.size() && script[end] != kCarriageReturn && script[end] != kCtrlZ) ++end;
  line.length = 0;
  line.append(script.substr(at, std::min<size_t>(end - at, kLineLimit)));
  at = end;
  // A Ctrl-Z stays where it is, for the end it makes; a carriage return goes with a line feed
  // right after it.
  if (at < script.size() && script[at] == kCarriageReturn) {
    ++at;
    if (at < script.size() && script[at] == kLineFeed) ++at;
  }
  return true;
}

Command CommandOf(std::string_view keyword) {
  for (const CommandKeyword& c : kCommands) {
    if (keyword == c.keyword) return c.command;
  }
  return Command::none;
}

bool PatchbyteOffset(std::string_view argument, int32_t& offset) {
  std::string_view field;
  // `argument` is this function's own view, so cutting it leaves the caller's alone. Without the
  // word, `offset` keeps its old value; with a bad number it becomes -1.
  if (!SplitAt(argument, kChangeWord, field)) return false;
  offset = HexValue(field);
  return offset != -1;
}

PatchbyteFields ParsePatchbyte(std::string_view argument) {
  PatchbyteFields fields;
  std::string_view rest = argument;
  std::string_view field;
  // Each test runs only if those before it passed, and each split leaves `rest` at the next field:
  // "1F CHANGE 74 TO 75" gives "1F" and leaves "74 TO 75", then gives "74" and leaves "75". After
  // a fault the number that failed holds -1 and the later ones stay 0.
  if (!SplitAt(rest, kChangeWord, field)) {
    fields.fault = PatchbyteFault::noChange;
  } else if ((fields.offset = HexValue(field)) == -1) {
    fields.fault = PatchbyteFault::offset;
  } else if (!SplitAt(rest, kToWord, field)) {
    fields.fault = PatchbyteFault::noTo;
  } else if ((fields.oldValue = HexValue(field)) == -1) {
    fields.fault = PatchbyteFault::oldValue;
  } else if ((fields.newValue = HexValue(rest)) == -1) {
    fields.fault = PatchbyteFault::newValue;
  }
  return fields;
}

bool NamesADrive(std::string_view name) {
  // The length is tested first, since a view of fewer than two bytes has no `name[1]` to read.
  return name.size() >= 2 && name[1] == ':' && UpperOf(name[0]) >= 'A' && UpperOf(name[0]) <= 'Z';
}

bool NamesNoFile(std::string_view name) {
  // Stops just after the last separator, or at 0 where there is none and the whole name is the
  // component; "DIR/" leaves an empty one.
  size_t last = name.size();
  while (last > 0 && !IsSeparator(name[last - 1])) --last;
  std::string_view leaf = name.substr(last);
  return leaf.empty() || leaf == "." || leaf == "..";
}

std::string_view NameOptionProblem(std::string_view name) {
  if (NamesADrive(name)) return kDriveOption;
  if (!name.empty() && NamesNoFile(name)) return kNoFileOption;
  return {};
}

bool EndsALine(char byte) { return byte == kCarriageReturn || byte == kLineFeed || byte == '\0' || byte == kCtrlZ; }

std::string CommentSafe(std::string text) {
  for (char& c : text) {
    if (EndsALine(c)) c = '?';
  }
  return text;
}

std::string NameProblem(std::string_view name, bool given) {
  if (name.empty()) return kEmptyName;
  if (!given && NamesADrive(name)) return kDriveName;
  if (!given && name.find('\\') != std::string_view::npos) return kBackslashName;
  if (NamesNoFile(name)) return kNoFileName;
  if (name.size() > static_cast<size_t>(kNameLimit)) {
    return Sentence("it is longer than %s bytes, and the patcher uses only the first %s", {kNameLimit, kNameLimit});
  }
  for (char c : name) {
    if (EndsALine(c)) return kNameUnwritable;
  }
  return {};
}

std::string CommandLine(std::string_view keyword, std::string_view argument) {
  std::string line(keyword);
  line += kKeywordEnd;
  line += argument;
  line += kLineEnd;
  return line;
}

// The longest line takes 36 bytes, with eight offset digits: 9 + 1 + 8 + 7 + 1 + 2 + 3 + 1 + 2 +
// 2. No NUL follows it, so the returned length is the only mark of its end.
size_t PutPatchbyteLine(char* to, uint32_t offset, uint8_t oldByte, uint8_t newByte) {
  size_t at = PutPiece(to, kPatchbyteKeyword);
  to[at++] = kKeywordEnd;
  // The view points into a temporary that lasts until the end of this statement, by when PutPiece
  // has copied it.
  at += PutPiece(to + at, HexText(offset).view());
  at += PutPiece(to + at, kChangeWord);
  to[at++] = kAfterWord;
  at += PutPiece(to + at, HexText(oldByte, 2).view());
  at += PutPiece(to + at, kToWord);
  to[at++] = kAfterWord;
  at += PutPiece(to + at, HexText(newByte, 2).view());
  return at + PutPiece(to + at, kLineEnd);
}
