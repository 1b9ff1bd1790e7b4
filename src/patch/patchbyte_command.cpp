// PATCHBYTE: changes one byte of the target after checking its old value.
#include "io/failure.h"
#include "patch/commands.h"
#include "text/text_helpers.h"

namespace {

constexpr char kCommandError[] = "Error in PATCHBYTE Command in line ";
constexpr char kOffsetError[] = "Error in PATCHBYTE Offset in line ";
constexpr char kSourceError[] = "Error in PATCHBYTE Source value in line ";
constexpr char kNewError[] = "Error in PATCHBYTE New value in line ";
constexpr char kMismatch[] = "Error in PATCHBYTE, Old byte does not MATCH in line ";

}  // namespace

bool SplitAt(std::string_view& rest, std::string_view word, std::string_view& before) {
  size_t at = rest.find(word);
  if (at == std::string_view::npos) return false;
  before = rest.substr(0, at);
  size_t removed = at + word.size() + 1;
  rest.remove_prefix(removed < rest.size() ? removed : rest.size());
  return true;
}

void prefetchNextPatch(const PatchRun& run) {
  // A byte of a large target travels to the CPU in about the time a line takes to parse: with
  // the hint, the next line's byte arrives while this one runs.
  if constexpr (!kCanPrefetch) return;
  std::string_view next = run.script.buffered();
  size_t lead = kPatchbyteKeyword.size();
  if (!run.targetOpen() || next.size() <= lead || next.substr(0, lead) != kPatchbyteKeyword ||
      next[lead] != kKeywordEnd) {
    return;
  }
  next.remove_prefix(lead + 1);
  size_t end = next.find(kChangeWord);
  if (end == std::string_view::npos) return;
  int32_t offset = HexValue(next.substr(0, end));
  if (offset != -1) run.target.prefetch(static_cast<uint32_t>(offset));
}

void patchbyteCommand(PatchRun& run, const Text& argument) {
  if (!run.targetOpen()) return reportLineError(run, kNoFileOpen);
  std::string_view rest = argument.view();
  std::string_view field;
  if (!SplitAt(rest, kChangeWord, field)) return reportLineError(run, kCommandError);
  int32_t offset = HexValue(field);
  if (offset == -1) return reportLineError(run, kOffsetError);
  // The position moves before the rest of the line is looked at; an error further on
  // leaves it moved, which changes nothing else.
  checkFailure(run.target.seek(offset), Location::patchSeek);
  if (!SplitAt(rest, kToWord, field)) return reportLineError(run, kCommandError);
  int32_t oldValue = HexValue(field);
  if (oldValue == -1) return reportLineError(run, kSourceError);
  int32_t newValue = HexValue(rest);
  if (newValue == -1) return reportLineError(run, kNewError);
  uint8_t patchByte;
  checkFailure(run.target.readByte(patchByte), Location::patchRead);
  if (run.hooks != nullptr) run.hooks->byteRead(run.hooks->context, run, static_cast<uint32_t>(offset), patchByte);
  if (patchByte != (static_cast<uint32_t>(oldValue) & 0xFFFFu)) return reportLineError(run, kMismatch);
  checkFailure(run.target.seek(offset), Location::patchSeekBack);
  auto newByte = static_cast<uint8_t>(newValue & 0xFF);
  checkFailure(run.target.writeByte(newByte), Location::patchWrite);
  if (run.hooks != nullptr)
    run.hooks->byteWritten(run.hooks->context, run, static_cast<uint32_t>(offset), patchByte, newByte);
}
