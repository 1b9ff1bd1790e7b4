// The run state of one patch run, and the run itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/script_reader.h"
#include "io/target_file.h"
#include "text/text.h"

// The script every run reads, in the current directory (any case on disk).
inline constexpr char kScriptName[] = "ZEMBRIX.PAT";

struct Changes;
struct Notes;

struct PatchRun {
  ScriptReader script;
  TargetFile target;
  int32_t lineNumber = 0;
  int32_t errorCount = 0;
  // The current line after upper-casing; after the keyword split, its argument.
  Text line;
  Text keyword;
  // The dry run's notes (zembrix-check --explain or --strict); none otherwise.
  Notes* notes = nullptr;
  // The dry run's would-be changes (zembrix-check --changes), and the name the current target
  // was opened by, kept only for them; none otherwise.
  Changes* changes = nullptr;
  Text targetName;

  // Whether a target is open: the target's own state, so that the two can never disagree.
  bool targetOpen() const { return target.isOpen(); }
};

// Runs the script "ZEMBRIX.PAT" of the current directory. Every end the run reaches by itself
// has exit status 0; a failed file operation or the break key end the process instead,
// through the one end of the process.
void RunPatch(PatchRun& run);

// Shows `text` followed by the current line number and counts one error.
void reportLineError(PatchRun& run, std::string_view text);

// Adds one in the 32-bit wrap-around arithmetic of the counters.
inline int32_t NextCount(int32_t count) { return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u); }
