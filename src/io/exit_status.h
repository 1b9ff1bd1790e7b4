// The exit statuses of every program of the family, named once. A failure stop ends with its
// failure code's low eight bits instead (2 to 162: failure.h).
#pragma once

// The run ended by itself (zembrix, zembrix-check), or the script or patch was written
// (zembrix-diff, zembrix-convert); --help and --version printed.
inline constexpr int kExitNormal = 0;
// zembrix-diff and zembrix-convert: a problem with a file or the patch, told in one line.
inline constexpr int kExitProblem = 1;
// zembrix-check --strict: the script is not safe to run as it is.
inline constexpr int kExitNotClean = 1;
// --help or --version could not be written, or zembrix-check's list of changes.
inline constexpr int kExitOutputFailed = 1;
// No memory could be had: one line, and this status, which says the program did not get to its
// end.
inline constexpr int kExitOutOfMemory = 1;
// A refused argument (EX_USAGE), for every program of the family. It is not 2, which is the
// status of a failure stop with code 2.
inline constexpr int kExitUsage = 64;
// The break key.
inline constexpr int kExitBreak = 255;
