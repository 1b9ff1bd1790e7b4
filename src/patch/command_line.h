// The command line of zembrix and zembrix-check: help, version, and the refusal of anything
// else.
#pragma once

// Reads the arguments; true when the script is to run. Otherwise `exitStatus` is the status
// to end with: 0 after --help or --version, 64 after a refused argument (its message shown),
// 1 when the help or version could not be written.
bool ReadCommandLine(int argc, char** argv, int& exitStatus);
