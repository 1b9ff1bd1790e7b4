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

// The message of a line whose argument has `fault`; null where it has none.
const char* FaultMessage(PatchbyteFault fault) {
  switch (fault) {
    case PatchbyteFault::noChange:
    case PatchbyteFault::noTo:
      return kCommandError;
    case PatchbyteFault::offset:
      return kOffsetError;
    case PatchbyteFault::oldValue:
      return kSourceError;
    case PatchbyteFault::newValue:
      return kNewError;
    case PatchbyteFault::none:
      break;
  }
  return nullptr;
}

}  // namespace

void PrefetchNextPatch(const PatchRun& run) {
  // A byte of a large target travels to the CPU in about the time a line takes to parse: with
  // the hint, the next line's byte arrives while this one runs.
  if constexpr (!kCanPrefetch) return;
  std::string_view next = run.script.buffered();
  size_t lead = kPatchbyteKeyword.size();
  if (!run.targetOpen() || next.size() <= lead || next.substr(0, lead) != kPatchbyteKeyword ||
      next[lead] != kKeywordEnd) {
    return;
  }
  int32_t offset;
  if (PatchbyteOffset(next.substr(lead + 1), offset)) run.target.prefetch(static_cast<uint32_t>(offset));
}

void patchbyteCommand(PatchRun& run, const Text& argument) {
  if (!run.targetOpen()) return reportLineError(run, kNoFileOpen);
  PatchbyteFields fields = ParsePatchbyte(argument.view());
  // The position moves before the rest of the line is looked at; an error further on leaves it
  // moved, which changes nothing else.
  if (fields.offsetRead()) checkFailure(run.target.seek(fields.offset), Location::patchSeek);
  if (const char* fault = FaultMessage(fields.fault)) return reportLineError(run, fault);
  uint8_t patchByte;
  checkFailure(run.target.readByte(patchByte), Location::patchRead);
  auto offset = static_cast<uint32_t>(fields.offset);
  if (run.hooks != nullptr) run.hooks->byteRead(run.hooks->context, run, offset, patchByte);
  if (!OldMatches(patchByte, fields.oldValue)) return reportLineError(run, kMismatch);
  checkFailure(run.target.seek(fields.offset), Location::patchSeekBack);
  uint8_t newByte = WrittenNew(fields.newValue);
  checkFailure(run.target.writeByte(newByte), Location::patchWrite);
  if (run.hooks != nullptr) run.hooks->byteWritten(run.hooks->context, run, offset, patchByte, newByte);
}
