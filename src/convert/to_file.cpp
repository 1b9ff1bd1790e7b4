// zembrix-convert --apply NEW PATCH FILE: the file the patch makes, of any size, written beside
// NEW and put in its place only once every check of the patch has passed.
#include "cli/file_problems.h"
#include "convert/convert.h"
#include "convert/messages.h"
#include "convert/patch_pair.h"
#include "io/exit_status.h"

namespace {

// The file made through a view of FILE: an output opened for each reading, the one before given up.
struct FileAttempt {
  const ConvertOptions& options;
  const PatchPair& pair;
  OutputStream out;
  bool open = false;
};

std::string MadeThroughView(void* context, const SourceView& view, PatchFacts& facts, bool) {
  auto& attempt = *static_cast<FileAttempt*>(context);
  if (attempt.open) AbandonOutput(attempt.out);
  attempt.open = false;
  if (int error = OpenOutput(attempt.options.newPath, attempt.out)) return CannotWrite(attempt.options.newPath, error);
  attempt.open = true;
  // A header stays where it was, before the bytes the patch makes.
  const PatchSource& plain = attempt.pair.plain;
  uint64_t header = view.header();
  if (header != 0) {
    if (int error =
            PutOutput(attempt.out, {reinterpret_cast<const char*>(plain.bytes.data()), static_cast<size_t>(header)})) {
      return WritingFailed(error);
    }
  }
  PatchNames names{attempt.options.patchPath, attempt.options.filePath, attempt.options.reverse};
  return MakeFile(attempt.pair.patchBytes(), view.source, names, facts, attempt.out, header);
}

// What a file made shows: how the patch saw FILE, and what the user may want to know of it.
void NoteMade(const ConvertOptions& options, const PatchPair& pair, const SourceView& view, const PatchFacts& facts) {
  NoteReading(options, pair.plain, view, facts, false);
  if (view.view != nullptr && view.view->kind == ViewKind::order) Note(Said::InPatchOrder(options.newPath));
  // A patch that keeps the size can be a script too, which is checked byte by byte and undone.
  if (view.plain() && facts.madeSize == pair.fileSize()) Note(Said::KeepsTheSize(options.patchPath, options.filePath));
  if (facts.unchecked.is) Note(Said::ChecksNothing(options.patchPath, options.filePath, options.newPath));
}

}  // namespace

int ApplyToFile(const ConvertOptions& options) {
  PatchPair pair;
  int status = kExitNormal;
  if (!OpenPair(options, "--apply", options.newPath, pair, status)) return status;
  if (!TakeFile(options, pair, status)) return status;
  SourceView view;
  if (!AskedView(options, pair.plain, view, status)) return status;
  FileAttempt attempt{options, pair, {}};
  PatchFacts facts;
  std::string problem;
  bool read = ReadThroughViews(options, pair, MadeThroughView, &attempt, view, facts, problem, status);
  if (read && problem.empty() && facts.unchecked.is && facts.madeSize == pair.fileSize()) {
    status = TellUnchecked(options, facts, false);
  }
  if (!read || !problem.empty() || status != kExitNormal) {
    if (attempt.open) AbandonOutput(attempt.out);
    return read && status == kExitNormal ? Refuse(problem) : status;
  }
  if (int error = CommitOutput(attempt.out)) {
    AbandonOutput(attempt.out);
    return Refuse(WritingFailed(error));
  }
  NoteMade(options, pair, view, facts);
  return kExitNormal;
}
