// The run state of one patch run, and the run itself.
#pragma once

#include <cstdint>

#include "io/script_reader.h"
#include "io/target_file.h"
#include "text/text.h"

struct PatchRun {
  ScriptReader script;
  TargetFile target;
  bool targetOpen = false;
  int32_t lineNumber = 0;
  int32_t errorCount = 0;
  // The current line after upper-casing; after the keyword split, its argument.
  Text line;
  Text keyword;
};

// Runs the script "ZEMBRIX.PAT" of the current directory and gives the exit status of an end
// the run reaches by itself. A failed file operation or the break key end the process
// instead, through the one end of the process.
int RunPatch(PatchRun& run);

// Shows `text` followed by the current line number and counts one error.
void reportLineError(PatchRun& run, const char* text);

// Shows a whole error message and counts one error.
void reportCounted(PatchRun& run, const Text& message);

// Adds one in the 32-bit wrap-around arithmetic of the counters.
inline int32_t NextCount(int32_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u); }
