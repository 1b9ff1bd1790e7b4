// The problems with files that the programs which read and make files meet, as sentences.
#include "cli/file_problems.h"

#include "io/stream_files.h"
#include "text/sentence.h"

std::string CannotRead(std::string_view path, int error) {
  return Sentence("cannot read %s: %s", {path, StreamError(error)});
}

// For a failure with no error number at hand: the other form would still print a colon and a
// reason, even for 0.
std::string CannotRead(std::string_view path) { return Sentence("cannot read %s", {path}); }

std::string CannotWrite(std::string_view path, int error) {
  return Sentence("cannot write %s: %s", {path, StreamError(error)});
}

std::string WritingFailed(int error) { return Sentence("writing failed: %s", {StreamError(error)}); }

std::string ReadingFailed(std::string_view path, int error) {
  return Sentence("reading %s failed: %s", {path, StreamError(error)});
}

// All three arguments are string views, so swapped ones still compile. With "-o", "new.txt" and
// "old.txt" the sentence starts "-o new.txt would replace old.txt".
std::string WouldReplace(std::string_view option, std::string_view output, std::string_view input) {
  return Sentence("%s %s would replace %s, which it reads: give another output file", {option, output, input});
}

std::string OutputWasClosed() { return "standard output was closed when the program started: give -o FILE"; }

std::string BinaryToTerminal() {
  return "the patch is binary and standard output is a terminal: give -o FILE, or send standard output elsewhere";
}

// The program's name is already in the line, so a caller must not put it in front again.
std::string CutShortLine(std::string_view program, std::string_view path) {
  return Sentence("%s: cannot read %s: it was cut short while it was read", {program, path});
}

// Both numbers are printed as given, so the caller counts from 1.
std::string ChainPlace(size_t step, size_t steps) { return Sentence("patch %s of %s", {step, steps}); }

// `step` and `patch` are those of the step that made the file, not of the step now in trouble.
std::string MadeByStep(size_t step, std::string_view patch) {
  return Sentence("the file patch %s (%s) made", {step, patch});
}
