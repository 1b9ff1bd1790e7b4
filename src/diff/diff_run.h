// zembrix-diff: writes the patch script that turns one file into another.
#pragma once

#include <string>
#include <vector>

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
  bool metaGiven = false;
  // --chain: the operands are patches (or scripts) and FILE, and the patch made does what the
  // chain does to FILE; --chain-conflicts later-wins lets the later patch's bytes stand where the
  // chain's patches conflict.
  bool chain = false;
  std::vector<std::string> patchPaths;
  std::string filePath;
  bool laterWins = false;
  bool conflictsGiven = false;
};

// Reads the command line into `options`. Returns kArgumentsRead when the files are to be
// compared, or else the status to end with, after --help, --version or a usage error, whose
// message has been shown (the family's usage status, 64).
int ParseDiffArguments(int argc, char** argv, DiffOptions& options);

// Compares the two files and writes the script; returns the exit status.
int RunDiff(const DiffOptions& options);

// Makes the patch of --to that turns OLD into NEW and writes it; returns the exit status.
int MakeDiffPatch(const DiffOptions& options);

// Applies the chain of --chain to FILE in memory and writes the patch of --to that does what it
// does; returns the exit status.
int MakeChainPatch(const DiffOptions& options);

// What every patch of --to shares: the refusal of a standard output that was closed or is a
// terminal (the status, or kExitNormal where the output may be written), and the patch written
// to `path` (standard output where empty), whole or not at all.
int RefuseStandardOutput(const DiffOptions& options);
int DeliverPatch(const std::string& path, const std::string& patch);
