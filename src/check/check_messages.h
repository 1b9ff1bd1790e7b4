// zembrix-check's messages: each note as what the notes found (its kind, the line, names and
// numbers it concerns), and the one unit that says every note's sentence; and its own problem.
#pragma once

#include <cstdint>
#include <string>

#include "dry/file_diagnosis.h"
#include "text/text.h"

// What a note tells, and which of a Note's fields its sentence takes.
enum class NoteKind {
  // The script as a whole.
  oneLine,           // line feeds but no carriage return
  afterCtrlZ,        // numbers: the bytes after the Ctrl-Z that ends it
  scriptUnopenable,  // obstacle: why ZEMBRIX.PAT, which is there, could not be opened
  // A line of the script, `line`.
  lineCut,          // longer than 255 bytes
  noCommand,        // name: the keyword
  misspeltCommand,  // name: the keyword; word: the command it probably meant
  noNumber,         // name: the FILESIZE argument that is no number
  trailingBlanks,   // a FILESIZE number with blanks after it
  oldAbove,         // word: the low 16 bits of an old value above FF, in hexadecimal
  newAbove,         // word: the low byte of a new value above FF, in hexadecimal
  patchedBefore,    // numbers: the line that patched the byte already
  patchesItself,    // a PATCHBYTE that wrote to the script
  nameUnopenable,   // name: the FILENAME argument; obstacle: why it could not be opened
  // The FILENAME of `line` opened nothing (name: its argument, not found or not openable), so
  // that the lines after it that need a file could not run (numbers: how many).
  notFoundLinesNotRun,
  unopenedLinesNotRun,
  // A FILESIZE that is not the target's size (name: the target; numbers: the size the script
  // expects, the file's size), or one that is by a copier header (numbers: also the difference;
  // word: the header's kinds) which the file has or the script's size has.
  sizeMismatch,
  sizeWithHeader,
  sizeWithoutHeader,
  // What a target's old bytes tell (name: the target).
  patchedAlready,  // numbers: the bytes, all holding their new values
  partlyPatched,   // numbers: those holding their new values, all bytes, those holding the old
  anotherVersion,  // numbers: those holding neither value, all bytes
};

struct Note {
  NoteKind kind;
  // The script line it concerns; 0 for one on the whole script or on a file.
  int32_t line = 0;
  // The file, keyword or argument it is about, and the word it adds.
  std::string name = {};
  std::string word = {};
  OpenObstacle obstacle = {};
  // Its counts, sizes or line, in the order its sentence tells them.
  int64_t numbers[3] = {};
};

// The note's console line, "zembrix-check: note: ..." cut at 255 bytes as every console line is.
Text NoteConsoleLine(const Note& note);

inline constexpr char kChangesNotWritten[] =
    "zembrix-check: the list of changes could not be written to standard output";
