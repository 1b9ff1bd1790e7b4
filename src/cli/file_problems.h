// The problems with files that every program of the family which reads and makes files meets
// (zembrix-diff, zembrix-convert), each said once as a whole sentence: an input that cannot be
// read, an output that cannot be written or would replace an input, a standard output that was
// closed, and where a step of a chain of patches stands. `error` is the host's error number,
// told in its words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// "cannot read PATH: REASON", and without a reason, "cannot read PATH".
std::string CannotRead(std::string_view path, int error);
std::string CannotRead(std::string_view path);
// "cannot write PATH: REASON"
std::string CannotWrite(std::string_view path, int error);
// "writing failed: REASON"
std::string WritingFailed(int error);
// "reading PATH failed: REASON"
std::string ReadingFailed(std::string_view path, int error);
// "OPTION OUTPUT would replace INPUT, which it reads: give another output file"
std::string WouldReplace(std::string_view option, std::string_view output, std::string_view input);
// "standard output was closed when the program started: give -o FILE"
std::string OutputWasClosed();
// "the patch is binary and standard output is a terminal: give -o FILE, or send standard output
// elsewhere"
std::string BinaryToTerminal();
// The line a file cut short while the program reads it ends the program with: "PROGRAM: cannot
// read PATH: it was cut short while it was read".
std::string CutShortLine(std::string_view program, std::string_view path);

// A step of a chain of patches, as its problems begin: "patch 2 of 3"; and the file the step
// before it made, as the step's problems name it: "the file patch 1 (a.ips) made".
std::string ChainPlace(size_t step, size_t steps);
std::string MadeByStep(size_t step, std::string_view patch);
