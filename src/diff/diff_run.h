// zembrix-diff: writes the patch script that turns one file into another.
#pragma once

#include <string>

#include "formats/patch_formats.h"

struct DiffOptions {
  std::string oldPath;
  std::string newPath;
  std::string name;  // the FILENAME of the script; by default the last component of OLD
  bool nameGiven = false;
  std::string output;  // -o FILE; empty for standard output
  bool reverse = false;
  // --to FORMAT: a patch of the format instead of a script, made as the level and coder ask.
  bool toPatch = false;
  PatchFormat format = PatchFormat::bps;
  MakeSettings settings;
  bool levelGiven = false;
  bool coderGiven = false;
};

// Reads the command line into `options`. Returns kArgumentsRead when the files are to be
// compared, or else the status to end with, after --help, --version or a usage error, whose
// message has been shown (the family's usage status, 64).
int ParseDiffArguments(int argc, char** argv, DiffOptions& options);

// Compares the two files and writes the script; returns the exit status.
int RunDiff(const DiffOptions& options);

// Makes the patch of --to that turns OLD into NEW and writes it; returns the exit status.
int MakeDiffPatch(const DiffOptions& options);
