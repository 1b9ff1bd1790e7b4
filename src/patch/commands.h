// The three script commands.
#pragma once

#include <string_view>

#include "patch/patch_run.h"

// Reported by FILESIZE and PATCHBYTE lines that come while no target is open.
inline constexpr char kNoFileOpen[] = "No file open, can't process line ";

// FILENAME: closes the current target and opens the named file for reading and writing.
void filenameCommand(PatchRun& run, const Text& argument);

// FILESIZE: compares the target's size with a number; false ends the script on a mismatch.
bool filesizeCommand(PatchRun& run, const Text& argument);

// PATCHBYTE: changes one byte of the target if it still holds the expected old value.
void patchbyteCommand(PatchRun& run, const Text& argument);

// Where the script's next line, already in the reader's buffer, is a PATCHBYTE line in capitals,
// hints its offset to the target before the current line runs. Only a hint: it reads no byte
// of either file, and the next line is read and checked later as any other.
void PrefetchNextPatch(const PatchRun& run);
