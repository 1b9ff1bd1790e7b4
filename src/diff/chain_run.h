// zembrix-diff --chain: the patches of a chain applied in memory, one after the other, to FILE;
// which patch last changed each byte, told by offset, and the conflicts between them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diff/diff_run.h"

// The chain as far as it has gone.
struct ChainRun {
  const DiffOptions& options;
  // The step under way, from 1.
  size_t step = 0;
  // The bytes the steps so far made: FILE's until the first has run, then `made`.
  std::span<const uint8_t> bytes;
  std::string made;
  // The stretches of bytes that a step changed last, by where they start: [start, end).
  struct Changed {
    uint64_t end;
    size_t step;
  };
  std::map<uint64_t, Changed> changed;
  // The lines of the conflicts, the first kShownConflicts of them, and how many there are.
  std::vector<std::string> shown;
  uint64_t conflicts = 0;

  // The step that last changed the byte at `offset`, or 0 where it is FILE's own.
  size_t changedBy(uint64_t offset) const;
  // The name of a step's patch as the messages give it, and of the file the step before it made
  // (FILE before the first).
  const std::string& patchOf(size_t step) const { return options.patchPaths[step - 1]; }
  std::string fileBefore(size_t step) const;
};

inline constexpr size_t kShownConflicts = 20;

// One more conflict: its line, made only while the list has room.
template <typename Line>
void AddConflict(ChainRun& run, Line line) {
  if (run.shown.size() < kShownConflicts) run.shown.push_back(line());
  ++run.conflicts;
}

// The step's bytes, `made`, take the place of the chain's: every byte at an offset where they
// differ from the bytes before is the step's now, and a conflict where an earlier step changed it
// (but at the offsets in `told`, whose conflicts the step told already).
void TakeStep(ChainRun& run, std::string made, const std::set<uint64_t>& told = {});

// A zembrix script as the step's patch: its commands run on the chain's bytes as zembrix would
// run them, its old values checked (a byte an earlier step changed to another value is a
// conflict), into `made`, the offsets of its conflicts into `told`. Empty, or the problem that
// keeps it from running cleanly or from fitting the bytes.
std::string RunScriptStep(ChainRun& run, std::string_view script, std::string& made, std::set<uint64_t>& told);
