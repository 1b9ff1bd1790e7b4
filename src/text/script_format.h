// The patch script's format: every byte, word and limit that the reader, the run, the dry run
// and the programs that write scripts must agree on, spelt once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

// The script every run reads, in the current directory (any case on disk).
inline constexpr char kScriptName[] = "ZEMBRIX.PAT";

// Only a carriage return ends a line, and a line feed right after it belongs to that line end;
// a line feed alone is an ordinary byte of the line. The first Ctrl-Z ends the script.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = 0x1A;
// What a program that writes a script puts after each line, as DOS editors do.
inline constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed, '\0'};

// A line keeps its first 255 bytes; the rest of it is dropped.
inline constexpr int kLineLimit = kTextCapacity;

// A line that starts with this is a comment; the first of the other is the keyword's end.
inline constexpr char kCommentMark = ';';
inline constexpr char kKeywordEnd = '=';

// The next line of a script held whole, from `at`, as the script reader hands it over: without
// its line end, cut to 255 bytes (the rest of it skipped), `at` moved past it. False at the end:
// no byte left, or a Ctrl-Z next.
bool NextScriptLine(std::string_view script, size_t& at, Text& line);

// The keywords of the three commands, as a line reads after upper-casing.
inline constexpr std::string_view kFilenameKeyword = "FILENAME";
inline constexpr std::string_view kFilesizeKeyword = "FILESIZE";
inline constexpr std::string_view kPatchbyteKeyword = "PATCHBYTE";

// The commands by their keywords: a keyword is one only where it is spelt exactly so.
enum class Command { filename, filesize, patchbyte, none };
struct CommandKeyword {
  std::string_view keyword;
  Command command;
};
inline constexpr CommandKeyword kCommands[] = {
    {kFilenameKeyword, Command::filename},
    {kFilesizeKeyword, Command::filesize},
    {kPatchbyteKeyword, Command::patchbyte},
};
Command CommandOf(std::string_view keyword);

// The words that split a PATCHBYTE argument into its three fields, as the command looks for
// them. The one character after each is skipped whatever it is; a script writer puts this
// blank there.
inline constexpr std::string_view kChangeWord = " CHANGE";
inline constexpr std::string_view kToWord = " TO";
inline constexpr char kAfterWord = ' ';

// A PATCHBYTE argument read as the command reads it: the text before " CHANGE" is the offset,
// the text from the character after that word to " TO" the old value, and the rest after the
// character that follows " TO" the new value, all hexadecimal. The first fault found is the one
// the line reports, in this order; the offset is read, and the target's position moved to it,
// before anything after " CHANGE" is looked at.
enum class PatchbyteFault { none, noChange, offset, noTo, oldValue, newValue };
struct PatchbyteFields {
  PatchbyteFault fault = PatchbyteFault::none;
  int32_t offset = 0;
  int32_t oldValue = 0;
  int32_t newValue = 0;

  // Whether the offset was read (the position moves to it) before the fault, if any.
  bool offsetRead() const { return fault != PatchbyteFault::noChange && fault != PatchbyteFault::offset; }
};
PatchbyteFields ParsePatchbyte(std::string_view argument);
// Only the offset, where it is one (a look ahead at a line not yet run); false otherwise.
bool PatchbyteOffset(std::string_view argument, int32_t& offset);

// The old value takes part in the comparison by its low 16 bits, the new one is written by its
// low 8: the values are 32-bit numbers and a byte has 8 bits, so an old value above FF never
// matches a byte (the script expects what no byte can hold), while one above FFFF whose low 16
// bits are below 100 does; only the low byte of a new value above FF reaches the file.
inline uint16_t ComparedOld(int32_t oldValue) {
  return static_cast<uint16_t>(static_cast<uint32_t>(oldValue) & 0xFFFFu);
}
inline uint8_t WrittenNew(int32_t newValue) { return static_cast<uint8_t>(static_cast<uint32_t>(newValue) & 0xFFu); }
inline bool OldMatches(uint8_t byte, int32_t oldValue) { return byte == ComparedOld(oldValue); }

// Only this many bytes of a file name take part; a NUL ends a name earlier.
inline constexpr int kNameLimit = 79;

// True for the bytes that separate directories in a name: "\\" and "/".
inline bool IsSeparator(char byte) { return byte == '\\' || byte == '/'; }

// True when `name` begins with a drive prefix, a letter and ":", which no host name can have.
bool NamesADrive(std::string_view name);

// True when the last component of `name` (after its last separator) is empty, "." or "..":
// it names a directory, or nothing, and never a file the patcher can open.
bool NamesNoFile(std::string_view name);

// Why the patcher could not use `name` in a FILENAME line, or empty where it can. A name that
// a program takes from a file's own name (`given` false) must also be one component as the
// patcher reads it; a name the user gave may hold "\\" on purpose.
std::string NameProblem(std::string_view name, bool given);

// Why a --name option's value is refused as a usage problem (a drive prefix, or a last
// component that names no file), or empty. An empty name is left to NameProblem.
std::string_view NameOptionProblem(std::string_view name);

// The bytes a script line cannot carry: they would end the line or the script.
bool EndsALine(char byte);

// `text` for a comment line: every byte that would end the line or the script becomes "?".
std::string CommentSafe(std::string text);

// The lines a script writer puts, each with its line end: "KEYWORD=argument", and
// "PATCHBYTE=offset CHANGE old TO new" with the offset's hexadecimal digits and two for each
// value, written at `to` (room for kPatchbyteLineMax bytes); it returns the line's length.
std::string CommandLine(std::string_view keyword, std::string_view argument);
inline constexpr size_t kPatchbyteLineMax = 40;
size_t PutPatchbyteLine(char* to, uint32_t offset, uint8_t oldByte, uint8_t newByte);
