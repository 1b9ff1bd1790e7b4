// The dry run's notes (zembrix-check --explain): what a script author gets wrong and the
// patcher by design does not report, each shown when the run reaches the line it concerns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/opened_file.h"
#include "text/text.h"

struct PatchRun;

struct Notes {
  // Shown with --explain; counted either way, for --strict.
  bool show = false;
  int32_t count = 0;
  // The script as it was before the run, read apart from it.
  std::string script;
  bool scriptRead = false;
  // The script was not found (or could not be opened for writing).
  bool scriptMissing = false;
  // The bytes patched so far: file (device, inode) and offset, and the line that did it.
  std::map<std::pair<FileIdentity, uint32_t>, int32_t> patched;
  // Per target file, in the order first opened, what its PATCHBYTE lines found, per byte: the
  // byte its first line read, the old value that line expects (the low 16 bits compared) and
  // the new value its last line writes, so that a byte patched twice counts once. The byte just
  // read waits for its line.
  struct Story {
    struct Byte {
      uint8_t read;
      uint16_t old;
      uint8_t now;
    };
    Text name;
    std::map<uint32_t, Byte> bytes;
  };
  std::map<FileIdentity, size_t> storyOf;
  std::vector<Story> stories;
  bool byteWasRead = false;
  uint8_t byteRead = 0;
  // The last FILENAME that opened nothing (its line and name), and how many of the lines after it
  // could not run for want of a file; told once, when a FILENAME or the end follows them.
  int32_t unopenedLine = 0;
  Text unopenedName;
  int32_t linesNotRun = 0;
};

// Reads the script as it is, before the run.
void PrepareNotes(Notes& notes);
// After each line: what the line itself shows (called with the error count before the line
// and the name the target was opened by).
void NoteLine(Notes& notes, PatchRun& run, const Text& targetName, int32_t errorsBefore, bool wasCommand);
// A PATCHBYTE line has read `byte` of the run's target.
void NoteByteRead(Notes& notes, uint8_t byte);
// Before the count line: what concerns the whole script.
void NoteScriptEnd(Notes& notes, const PatchRun& run);
// When the script was not found: why, where it is there all the same.
void NoteMissingScript(Notes& notes);
