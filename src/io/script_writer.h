// The scripts that zembrix-diff and zembrix-convert write, in exactly the form zembrix reads: a
// head of comments, FILENAME, FILESIZE where a number can name the size, a PATCHBYTE line for
// each changed byte and a closing comment with their count; to standard output or to a file that
// appears only when it is complete. And the one-line messages of the two programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/stream_files.h"

// No number of a script names a size of 2 GiB or more, so such a script has no FILESIZE line,
// and a program says so: NoSizeLine(path).
bool HasSizeLine(uint64_t size);
std::string NoSizeLine(std::string_view path);

// Why no script can be written for the file at `path` of `size` bytes under the FILENAME `name`
// (`given` by --name): PATCHBYTE offsets end below 4 GiB, and the patcher must be able to use the
// name. Empty where a script can be written.
std::string ScriptProblem(std::string_view path, uint64_t size, std::string_view name, bool given);

struct ScriptWriter {
  OutputStream out;
  uint64_t changes = 0;
};

// Opens the output: `path`, or standard output where empty. 0, or the error (StreamError).
int OpenScript(ScriptWriter& script, const std::string& path);
// The head: `comments` (lines that begin with ";", each with its line end), FILENAME=`name` and
// FILESIZE. 0, or the error of writing; so for each of the following.
int PutHead(ScriptWriter& script, std::string_view comments, std::string_view name, uint64_t size);
// One PATCHBYTE line.
int PutChange(ScriptWriter& script, uint32_t offset, uint8_t old, uint8_t now);
// The count, and the file complete: 0, or the error of writing.
int EndScript(ScriptWriter& script);
// Removes what was written of a script that will not be complete.
void AbandonScript(ScriptWriter& script);
