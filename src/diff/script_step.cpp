// A zembrix script as a step of zembrix-diff's chain: its lines read as the patcher reads them,
// its commands run on the bytes the step before made as zembrix would run them on a file, and
// nothing let pass that would keep the run from ending with "File patched successfully".
#include <set>

#include "diff/chain_run.h"
#include "diff/diff_problems.h"
#include "text/script_format.h"
#include "text/text.h"
#include "text/text_helpers.h"

namespace {

// What the script's run knows as it goes: the file it opened, and the bytes it wrote.
struct ScriptRun {
  ChainRun& chain;
  const std::string& name;
  const std::string& file;
  std::string& made;
  std::set<uint64_t>& told;
  uint64_t line = 0;
  bool open = false;
  Text opened;
  std::set<uint32_t> written;
};

std::string FilenameLine(ScriptRun& run, const Text& argument) {
  if (argument.empty()) return ScriptStandardInput(run.name, run.line);
  if (run.open && !argument.equals(run.opened.view())) return ScriptSecondFile(run.name, run.line, argument.view());
  run.open = true;
  run.opened = argument;
  return {};
}

std::string FilesizeLine(ScriptRun& run, const Text& argument) {
  if (!run.open) return ScriptNoFileOpen(run.name, run.line);
  int64_t expected = DecimalValue(argument);
  if (expected == static_cast<int64_t>(run.made.size())) return {};
  return ScriptSizeMisfit(run.name, run.file, run.line, expected, run.made.size());
}

// A byte whose old value is not the one the line expects: a conflict where an earlier step
// changed it, the script's own fault where it did, and otherwise a file the script is not for.
std::string OldByteDiffers(ScriptRun& run, uint32_t offset, uint32_t expected, uint8_t byte) {
  if (run.written.count(offset) != 0) return ScriptRewrites(run.name, run.line, expected, offset, byte);
  size_t earlier = run.chain.changedBy(offset);
  if (earlier == 0) return ScriptByteMisfit(run.name, run.file, run.line, expected, offset, byte);
  AddConflict(run.chain, [&] {
    return ConflictExpects(offset, run.chain.step, run.name, run.line, expected, earlier, run.chain.patchOf(earlier),
                           byte);
  });
  run.told.insert(offset);
  return {};
}

std::string PatchbyteLine(ScriptRun& run, const Text& argument) {
  if (!run.open) return ScriptNoFileOpen(run.name, run.line);
  PatchbyteFields fields = ParsePatchbyte(argument.view());
  if (fields.fault != PatchbyteFault::none) return ScriptFaultyLine(run.name, run.line, fields.fault);
  auto offset = static_cast<uint32_t>(fields.offset);
  if (offset >= run.made.size()) return ScriptPastEnd(run.name, run.line, offset, run.file, run.made.size());
  auto byte = static_cast<uint8_t>(run.made[offset]);
  // Where the later patch is to win, its new byte stands over the one it did not expect.
  if (!OldMatches(byte, fields.oldValue)) {
    std::string problem = OldByteDiffers(run, offset, ComparedOld(fields.oldValue), byte);
    if (!problem.empty()) return problem;
  }
  run.made[offset] = static_cast<char>(WrittenNew(fields.newValue));
  run.written.insert(offset);
  return {};
}

// One line, upper-cased as the patcher does: a comment, a command, or an illegal line.
std::string ScriptLine(ScriptRun& run, Text& line) {
  UpperText(line);
  if (!line.empty() && line.bytes[0] == kCommentMark) return {};
  int equals = line.find({&kKeywordEnd, 1});
  if (equals < 0) return ScriptLineIllegal(run.name, run.line);
  std::string_view keyword = line.view().substr(0, static_cast<size_t>(equals));
  Text argument = Text::of(line.view().substr(static_cast<size_t>(equals) + 1));
  switch (CommandOf(keyword)) {
    case Command::filename:
      return FilenameLine(run, argument);
    case Command::filesize:
      return FilesizeLine(run, argument);
    case Command::patchbyte:
      return PatchbyteLine(run, argument);
    case Command::none:
      break;
  }
  return {};
}

}  // namespace

std::string RunScriptStep(ChainRun& chain, std::string_view script, std::string& made, std::set<uint64_t>& told) {
  made.assign(reinterpret_cast<const char*>(chain.bytes.data()), chain.bytes.size());
  std::string file = chain.fileBefore(chain.step);
  ScriptRun run{chain, chain.patchOf(chain.step), file, made, told, 0, false, {}, {}};
  size_t at = 0;
  for (Text line; NextScriptLine(script, at, line);) {
    ++run.line;
    if (std::string problem = ScriptLine(run, line); !problem.empty()) return problem;
  }
  // A script that opens no file changes nothing: an empty file, or one given by mistake.
  return run.open ? std::string() : ScriptNamesNoFile(run.name);
}
