// xdelta3, the oracle of VCDIFF: whether it is installed, and a run of it in a directory.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_dir.h"

// False, with the reason a case skips itself, where xdelta3 cannot be run.
inline bool HaveXdelta(std::string& why) {
  ScratchDir dir;
  if (RunProgram("xdelta3", dir.path(), {.args = {"-V"}}).status == 0) return true;
  why = "xdelta3 is not installed (Debian's xdelta3)";
  return false;
}

inline RunResult Xdelta(const std::string& directory, std::vector<std::string> args) {
  return RunProgram("xdelta3", directory, {.args = std::move(args)});
}

inline RunResult Xdelta(const ScratchDir& dir, std::vector<std::string> args) {
  return Xdelta(dir.path(), std::move(args));
}
