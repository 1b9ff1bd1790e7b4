// The run state of one patch run, and the run itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/script_reader.h"
#include "io/target_file.h"
#include "text/script_format.h"
#include "text/text.h"

struct PatchRun;

// What a program built on the run watches it do (zembrix-check's notes and list of changes,
// zembrix-convert's patch): each is called when the run reaches that point, with the hooks'
// context. zembrix watches nothing. Every hook that a program does not set does nothing.
struct RunHooks {
  void* context = nullptr;
  // The script could not be opened; its message has been shown and the run ends.
  void (*scriptMissing)(void* context, PatchRun& run) = [](void*, PatchRun&) {};
  // A FILENAME has opened its target by `name` and shown it.
  void (*targetOpened)(void* context, PatchRun& run, const Text& name) = [](void*, PatchRun&, const Text&) {};
  // A PATCHBYTE has read `byte` at `offset` of the run's target, before comparing it.
  void (*byteRead)(void* context, PatchRun& run, uint32_t offset, uint8_t byte) = [](void*, PatchRun&, uint32_t,
                                                                                     uint8_t) {};
  // A PATCHBYTE has written `now` over `before` at `offset` of the run's target.
  void (*byteWritten)(void* context, PatchRun& run, uint32_t offset, uint8_t before,
                      uint8_t now) = [](void*, PatchRun&, uint32_t, uint8_t, uint8_t) {};
  // A line has been handled, `errorsBefore` the count before it. A command line has its
  // keyword in `run.keyword` and its argument in `run.line`.
  void (*lineDone)(void* context, PatchRun& run, int32_t errorsBefore, bool wasCommand) = [](void*, PatchRun&, int32_t,
                                                                                             bool) {};
  // The target and the script are closed; the count and the verdict come next.
  void (*scriptEnded)(void* context, PatchRun& run) = [](void*, PatchRun&) {};
};

struct PatchRun {
  ScriptReader script;
  TargetFile target;
  int32_t lineNumber = 0;
  int32_t errorCount = 0;
  // The current line after upper-casing; after the keyword split, its argument.
  Text line;
  Text keyword;
  // Who watches the run; none in zembrix.
  const RunHooks* hooks = nullptr;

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
