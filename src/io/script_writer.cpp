// The scripts that zembrix-diff and zembrix-convert write, and their one-line messages.
#include "io/script_writer.h"

#include "io/console.h"
#include "io/exit_status.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

}  // namespace

bool HasSizeLine(uint64_t size) { return size < kTwoGiB; }

std::string ScriptProblem(std::string_view path, uint64_t size, std::string_view name, bool given) {
  // Size is judged before the name, so a file that fails on both counts is reported for its size.
  // One from 2 GiB up to just below 4 GiB passes here and gets a script without FILESIZE.
  if (size >= kFourGiB) return Sentence("%s is 4 GiB or more: PATCHBYTE offsets end below 4 GiB", {path});
  std::string problem = NameProblem(name, given);
  if (problem.empty()) return {};
  std::string shown = CommentSafe(std::string(name));
  // A name the program took from the file, not one the user gave, can be replaced by one given.
  if (!given) return Sentence("the name '%s' cannot be used: %s; give another with --name", {shown, problem});
  return Sentence("the name '%s' cannot be used: %s", {shown, problem});
}

std::string NoSizeLine(std::string_view path) {
  return Sentence("%s is 2 GiB or more: no FILESIZE line can name its size, so the script has none", {path});
}

int OpenScript(ScriptWriter& script, const std::string& path) { return OpenOutput(path, script.out); }

int PutHead(ScriptWriter& script, std::string_view comments, std::string_view name, uint64_t size) {
  std::string head(comments);
  head += CommandLine(kFilenameKeyword, name);
  // The test also guards the cast: 2147483647 is the largest size that fits int32_t, and
  // 2147483648 would turn negative.
  if (HasSizeLine(size)) head += CommandLine(kFilesizeKeyword, LongToText(static_cast<int32_t>(size)).view());
  return PutOutput(script.out, head);
}

int PutChange(ScriptWriter& script, uint32_t offset, uint8_t old, uint8_t now) {
  char line[kPatchbyteLineMax];
  // Counted before the write and without comparing `old` with `now`, so the closing count is right
  // only if the caller passes real changes and stops at the first error.
  ++script.changes;
  return PutOutput(script.out, {line, PutPatchbyteLine(line, offset, old, now)});
}

int EndScript(ScriptWriter& script) {
  int error = PutOutput(script.out, Sentence("; %s byte(s) changed", {script.changes}) + kLineEnd);
  // Commits only once the count line is written; if that failed, the output is left uncommitted
  // for the caller to abandon.
  return error != 0 ? error : CommitOutput(script.out);
}

void AbandonScript(ScriptWriter& script) { AbandonOutput(script.out); }
