// A patch applied in memory to a file's bytes, as a script's changes.
#pragma once

#include <string>
#include <vector>

#include "formats/patch_formats.h"
#include "support/in_memory.h"

// What the reading found, the bytes the changes leave, and the facts.
struct Applied {
  std::string problem;
  std::string result;
  PatchFacts facts;
};

inline Applied ApplyToBytes(const std::string& patch, const std::string& file, const PatchNames& names) {
  Applied applied;
  std::vector<ByteChange> changes;
  applied.problem = ApplyPatch(Span(patch), Whole(file), names, applied.facts, changes);
  applied.result = file;
  for (const ByteChange& c : changes) applied.result[c.offset] = static_cast<char>(c.now);
  return applied;
}
