// zembrix-convert PATCH FILE: the script that makes the patch's change of FILE in place, its old
// bytes FILE's own, whole or not at all.
#include <algorithm>
#include <vector>

#include "cli/file_problems.h"
#include "convert/convert.h"
#include "convert/messages.h"
#include "convert/patch_pair.h"
#include "convert/rom_fix.h"
#include "host/process.h"
#include "io/exit_status.h"
#include "io/script_writer.h"
#include "text/script_format.h"

namespace {

// The script's comments: where it comes from, what the patch showed of its file, and how the
// patch sees the file.
std::string Comments(const ConvertOptions& options, const PatchFacts& facts, const SourceView& view,
                     const std::string& name, uint64_t size) {
  const PatchFormatRow& format = FormatRow(facts.format);
  std::string file = CommentSafe(options.filePath);
  std::string head = Said::HeadMadeFrom(CommentSafe(options.patchPath), format.name);
  head += Said::HeadPatches(name, size, options.filePath != name ? file : std::string());
  head += format.describe(facts, file);
  if (!view.plain()) head += Said::HeadView(*view.view, file, PatchOrder(facts));
  return head;
}

int DeliverScript(const ConvertOptions& options, const std::string& head, const std::string& name, uint64_t size,
                  const std::vector<ByteChange>& changes) {
  ScriptWriter script;
  if (int error = OpenScript(script, options.output)) return Refuse(CannotWrite(options.output, error));
  int error = PutHead(script, head, name, size);
  for (size_t i = 0; error == 0 && i < changes.size(); ++i) {
    error = PutChange(script, changes[i].offset, changes[i].before, changes[i].now);
  }
  if (error == 0) error = EndScript(script);
  if (error == 0) return kExitNormal;
  AbandonScript(script);
  return Refuse(WritingFailed(error));
}

// The changes the patch makes through a view of the file.
struct ScriptAttempt {
  std::span<const uint8_t> patch;
  PatchNames names;
  std::vector<ByteChange> changes;
};

std::string ChangesThroughView(void* context, const SourceView& view, PatchFacts& facts, bool) {
  auto& attempt = *static_cast<ScriptAttempt*>(context);
  return ApplyPatch(attempt.patch, view.source, attempt.names, facts, attempt.changes);
}

// A script whose patch would change the size is refused; the file it makes can still be written
// (not where it makes nothing, as a VCDIFF patch cut before its first window does).
int RefuseProblem(const ConvertOptions& options, const PatchFacts& facts, const std::string& problem) {
  int status = Refuse(problem);
  const Finding& finding = facts.finding;
  if (finding.refusal == Refusal::sizeChange && finding.made > 0) {
    Note(Said::ApplyWrites(options.patchPath, options.filePath, finding.made));
  }
  return status;
}

// The checksum bytes to write join the patch's changes: over a change of the same byte, or as a
// change of FILE's byte of their own.
void JoinWrites(std::vector<ByteChange>& changes, const std::vector<ByteChange>& writes,
                std::span<const uint8_t> file) {
  for (const ByteChange& write : writes) {
    auto same =
        std::find_if(changes.begin(), changes.end(), [&](const ByteChange& c) { return c.offset == write.offset; });
    if (same == changes.end()) {
      if (file[write.offset] != write.now) changes.push_back({write.offset, file[write.offset], write.now});
      continue;
    }
    same->now = write.now;
    if (same->now == same->before) changes.erase(same);
  }
  std::sort(changes.begin(), changes.end(),
            [](const ByteChange& a, const ByteChange& b) { return a.offset < b.offset; });
}

// The checksums of FILE as the script leaves it (`changes` in FILE's offsets): reviewed, and
// where asked written by the script, their changes joined to the patch's.
ChecksumReview ReviewScriptChecksums(const ConvertOptions& options, std::span<const uint8_t> file,
                                     std::vector<ByteChange>& changes) {
  if (!ChecksumsWanted(options.fixChecksum, options.facts, file, file.size())) return {};
  std::vector<uint8_t> made(file.begin(), file.end());
  for (const ByteChange& c : changes) made[c.offset] = c.now;
  ChecksumReview review =
      ReviewChecksums(options.fixChecksum, file, made, options.filePath, Said::PatchedFile(options.filePath));
  JoinWrites(changes, review.writes, file);
  return review;
}

}  // namespace

int ConvertToScript(const ConvertOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(OutputWasClosed());
  PatchPair pair;
  int status;
  if (!OpenPair(options, "-o", options.output, pair, status)) return status;
  uint64_t size = pair.fileSize();
  std::string name = options.nameGiven ? options.name : LastComponent(options.filePath);
  std::string problem = ScriptProblem(options.filePath, size, name, options.nameGiven);
  if (!problem.empty()) return Refuse(problem);
  if (!TakeFile(options, pair, status)) return status;
  SourceView view;
  if (!AskedView(options, pair.plain, view, status)) return status;
  ScriptAttempt attempt{pair.patchBytes(), {options.patchPath, options.filePath, options.reverse}, {}};
  PatchFacts facts;
  if (!ReadThroughViews(options, pair, ChangesThroughView, &attempt, view, facts, problem, status, true)) {
    return status;
  }
  if (!problem.empty()) {
    ShowReadFacts(options, pair, view, facts);
    return RefuseProblem(options, facts, problem);
  }
  std::vector<ByteChange>& changes = attempt.changes;
  bool changesNothing = changes.empty();
  view.toFile(changes);
  // The checksums are looked at first, so that the line of facts, which tells them, comes first.
  ChecksumReview checksums = ReviewScriptChecksums(options, pair.plain.bytes, changes);
  ShowReadFacts(options, pair, view, facts, checksums.facts);
  if (facts.unchecked.is && (status = TellUnchecked(options, facts, changesNothing)) != kExitNormal) return status;
  NoteReading(options, pair.plain, view, facts, true);
  // The checksum's lines may be all the script changes: then it changes something after all.
  if (changesNothing && changes.empty() && !facts.unchecked.is)
    Note(Said::MakesAlready(options.filePath, options.patchPath));
  if (!HasSizeLine(size)) Note(NoSizeLine(options.filePath));
  for (const std::string& note : checksums.notes) Note(note);
  return DeliverScript(options, Comments(options, facts, view, name, size) + checksums.head, name, size, changes);
}
