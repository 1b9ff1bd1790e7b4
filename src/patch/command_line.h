// The command line of zembrix and zembrix-check: help, version, the dry run's options, and
// the refusal of anything else.
#pragma once

struct CommandLine {
  // zembrix-check only: notes on what a script author probably gets wrong, and an exit
  // status that says whether the script is safe to run.
  bool explain = false;
  bool strict = false;
  // zembrix-check only: the bytes the run would change, listed after it.
  bool changes = false;
};

// Reads the arguments into `line`; true when the script is to run. Otherwise `exitStatus` is
// the status to end with: 0 after --help or --version, 64 after a refused argument (its
// message shown), 1 when the help or version could not be written.
bool ReadCommandLine(int argc, char** argv, CommandLine& line, int& exitStatus);
