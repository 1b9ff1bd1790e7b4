// zembrix-convert --apply NEW PATCH FILE: the file the patch makes, of any size, written beside
// NEW and put in its place only once every check of the patch has passed. With a chain of
// patches, each is applied to what the one before made, the files between the steps written
// beside NEW under hidden names and removed when done with, and NEW is put in place once, at the
// end.
#include <cerrno>
#include <vector>

#include "cli/file_problems.h"
#include "convert/convert.h"
#include "convert/messages.h"
#include "convert/patch_pair.h"
#include "convert/rom_fix.h"
#include "formats/rom_checksum.h"
#include "io/exit_status.h"

namespace {

// The note that the patch cannot tell the file it is for: it checks nothing of it, or only its size.
std::string ChecksNothingSaid(const PatchFacts& facts, std::string_view patch, std::string_view file,
                              std::string_view made) {
  return facts.unchecked.sizeChecked ? Said::ChecksOnlySize(patch, file, made) : Said::ChecksNothing(patch, file, made);
}

// The file made through a view of FILE: an output opened for each reading, the one before given up.
// The first step of a chain makes a file between the steps, which holds no header.
struct FileAttempt {
  const ConvertOptions& options;
  const PatchPair& pair;
  OutputStream out;
  bool open = false;
  bool step = false;
};

std::string MadeThroughView(void* context, const SourceView& view, PatchFacts& facts, bool) {
  auto& attempt = *static_cast<FileAttempt*>(context);
  if (attempt.open) AbandonOutput(attempt.out);
  attempt.open = false;
  const std::string& path = attempt.options.newPath;
  if (int error = attempt.step ? OpenStepFile(path, attempt.out) : OpenOutput(path, attempt.out)) {
    return CannotWrite(path, error);
  }
  attempt.open = true;
  // A header stays where it was, before the bytes the patch makes, unless it is to go.
  const PatchSource& plain = attempt.pair.plain;
  bool kept = !attempt.step && attempt.options.header != HeaderChoice::remove;
  uint64_t header = kept ? view.header() : 0;
  if (header != 0) {
    if (int error =
            PutOutput(attempt.out, {reinterpret_cast<const char*>(plain.bytes.data()), static_cast<size_t>(header)})) {
      return WritingFailed(error);
    }
  }
  // A header put before FILE is no part of the file the messages name.
  std::string file =
      view.added ? Said::WithHeaderAdded(attempt.options.filePath, *view.view, plain.size()) : attempt.options.filePath;
  PatchNames names{attempt.options.patchPath, file, attempt.options.reverse};
  return MakeFile(attempt.pair.patchBytes(), view.source, names, facts, attempt.out, header);
}

// What a file made shows: how the patch saw FILE, and what the user may want to know of it.
void NoteMade(const ConvertOptions& options, const PatchPair& pair, const SourceView& view, const PatchFacts& facts) {
  NoteReading(options, pair.plain, view, facts, false);
  if (view.view != nullptr && view.view->kind == ViewKind::order)
    Note(Said::InPatchOrder(options.newPath, PatchOrder(facts)));
  // A patch that keeps the size can be a script too, which is checked byte by byte and undone.
  if (view.plain() && facts.madeSize == pair.fileSize()) Note(Said::KeepsTheSize(options.patchPath, options.filePath));
  if (facts.unchecked.is) Note(ChecksNothingSaid(facts, options.patchPath, options.filePath, options.newPath));
}

// The checksums of the file made, `size` bytes in `out`: reviewed into `review`, and where asked
// written into it, the notes held until it is in place. 0, or the error of reading or writing it.
int ReviewMadeChecksums(const ConvertOptions& options, std::span<const uint8_t> file, OutputStream& out, uint64_t size,
                        ChecksumReview& review) {
  if (!ChecksumsWanted(options.fixChecksum, options.facts, file, size)) return 0;
  if (out.direct) {
    if (options.fixChecksum) review.notes.push_back(Said::ChecksumOfStream(options.newPath));
    return 0;
  }
  std::vector<uint8_t> made(static_cast<size_t>(size));
  if (int error = ReadBack(out, 0, made.data(), made.size())) return error;
  ChecksumReview found = ReviewChecksums(options.fixChecksum, file, made, options.filePath, options.newPath);
  for (const ByteChange& write : found.writes) {
    if (int error = RewriteOutput(out, write.offset, &write.now, 1)) return error;
  }
  review = std::move(found);
  return 0;
}

// --- A chain of patches ----------------------------------------------------------------------

// Every input of a chain, opened before anything is made, so that NEW can be none of them.
struct ChainInputs {
  std::vector<InputStream> patches;
  InputStream file;

  ChainInputs() = default;
  ChainInputs(const ChainInputs&) = delete;
  ChainInputs& operator=(const ChainInputs&) = delete;
  ~ChainInputs() {
    for (InputStream& patch : patches) CloseInput(patch);
    CloseInput(file);
  }
};

// A file a step makes: one between two steps, read whole by the next and removed after it, or
// NEW's, put in place at the end. Whatever is left when it goes is removed.
struct MadeFile {
  OutputStream out;
  bool open = false;
  WholeFile whole;

  MadeFile() = default;
  MadeFile(const MadeFile&) = delete;
  MadeFile& operator=(const MadeFile&) = delete;
  ~MadeFile() { drop(); }
  void drop() {
    ReleaseWholeFile(whole);
    if (open) AbandonOutput(out);
    open = false;
    out = {};
  }
};

bool TakePatch(const InputStream& in, const std::string& path, HeldWholeFile& patch) {
  return TakeWholeFile(in.descriptor, static_cast<uint64_t>(in.size), patch.whole,
                       CutShortLine("zembrix-convert", path));
}

// Opens every patch and FILE, where NEW is none of them, and tells each patch by its first bytes:
// kExitNormal, or the status to end with.
int OpenChain(const ConvertOptions& options, ChainInputs& inputs) {
  const std::vector<std::string>& paths = options.patchPaths;
  inputs.patches.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (int error = OpenInput(paths[i], inputs.patches[i])) return Refuse(CannotRead(paths[i], error));
  }
  if (int error = OpenInput(options.filePath, inputs.file)) return Refuse(CannotRead(options.filePath, error));
  for (size_t i = 0; i <= paths.size(); ++i) {
    const InputStream& input = i < paths.size() ? inputs.patches[i] : inputs.file;
    const std::string& name = i < paths.size() ? paths[i] : options.filePath;
    if (NamesFile(options.newPath, input.identity)) return Refuse(WouldReplace("--apply", options.newPath, name));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    HeldWholeFile patch;
    if (!TakePatch(inputs.patches[i], paths[i], patch)) return Refuse(CannotRead(paths[i], errno));
    if (FormatOfPatch(patch.bytes(), paths[i]) != nullptr) continue;
    return Refuse(TellFinding({.refusal = Refusal::noPatch}, {paths[i], options.filePath}),
                  ChainPlace(i + 1, paths.size()));
  }
  return kExitNormal;
}

// The file between the steps that `made` holds, written out and taken whole for the next step.
int TakeMade(MadeFile& made, uint64_t size) {
  if (int error = FinishStepFile(made.out)) return Refuse(WritingFailed(error));
  if (!TakeWholeFile(made.out.descriptor, size, made.whole, CutShortLine("zembrix-convert", made.out.temporary))) {
    return Refuse(CannotRead(made.out.temporary, errno));
  }
  return kExitNormal;
}

// The view of FILE that --header add asks for: FILE with the header the patch expects put before
// it, written beside NEW as a step's file is and taken whole into `added` (removed when `added`
// goes). kExitNormal, or the status to end with.
int AddedView(const ConvertOptions& options, const PatchPair& pair, MadeFile& added, SourceView& view) {
  const FileView* header = nullptr;
  std::string bytes;
  int status = kExitNormal;
  if (!ChooseAddedHeader(options, pair, header, bytes, status)) return status;
  if (int error = OpenStepFile(options.newPath, added.out)) return Refuse(CannotWrite(options.newPath, error));
  added.open = true;
  std::span<const uint8_t> file = pair.plain.bytes;
  if (int error = PutOutput(added.out, bytes)) return Refuse(WritingFailed(error));
  if (int error = PutOutput(added.out, {reinterpret_cast<const char*>(file.data()), file.size()})) {
    return Refuse(WritingFailed(error));
  }
  if ((status = TakeMade(added, bytes.size() + file.size())) != kExitNormal) return status;
  view = {SourceOf(added.whole), header, true};
  view.source.name = pair.plain.name;
  return kExitNormal;
}

// The view of FILE the patch is read through first: the one --header asks for, or FILE as it is.
int FirstView(const ConvertOptions& options, const PatchPair& pair, MadeFile& added, SourceView& view) {
  if (options.header == HeaderChoice::add) return AddedView(options, pair, added, view);
  int status = kExitNormal;
  return AskedView(options, pair.plain, view, status) ? kExitNormal : status;
}

// The first patch, read against FILE as one patch is (the header asked for, or the view of FILE it
// fits): the file it makes into `made`, the header FILE keeps into `header`, its notes held.
int FirstStep(const ConvertOptions& options, MadeFile& made, std::string& header, HeldNotes& notes) {
  ConvertOptions first = options;
  first.place = ChainPlace(1, options.patchPaths.size());
  PatchPair pair;
  int status = kExitNormal;
  if (!OpenPair(first, "--apply", first.newPath, pair, status) || !TakeFile(first, pair, status)) return status;
  SourceView view;
  MadeFile added;
  if ((status = FirstView(first, pair, added, view)) != kExitNormal) return status;
  FileAttempt attempt{first, pair, {}, false, true};
  PatchFacts facts;
  std::string problem;
  bool read = ReadThroughViews(first, pair, MadeThroughView, &attempt, view, facts, problem, status);
  made.out = attempt.out;
  made.open = attempt.open;
  if (!read) return status;
  if (!problem.empty()) return Refuse(problem, first.place);
  if (facts.unchecked.is && facts.madeSize == view.source.size()) {
    if ((status = TellUnchecked(first, facts, false, &notes)) != kExitNormal) return status;
  }
  uint64_t kept = options.header == HeaderChoice::remove ? 0 : view.header();
  header.assign(reinterpret_cast<const char*>(pair.plain.bytes.data()), static_cast<size_t>(kept));
  NoteReading(first, pair.plain, view, facts, false, &notes);
  if (view.view != nullptr && view.view->kind == ViewKind::order) {
    NoteOrHold(first, Said::InPatchOrder(options.newPath, PatchOrder(facts)), &notes);
  }
  if (facts.unchecked.is) {
    NoteOrHold(first, ChecksNothingSaid(facts, first.patchPath, first.filePath, first.newPath), &notes);
  }
  return TakeMade(made, facts.madeSize);
}

// A later patch, read against what the one before made as it is (no other view of it is tried),
// its file going into `made`, after `header` bytes where it is NEW: kExitNormal, or the status to
// end with.
int LaterStep(const ConvertOptions& options, const ChainInputs& inputs, size_t step, MadeFile& before, MadeFile& made,
              uint64_t header, HeldNotes& notes, uint64_t& madeSize) {
  const std::vector<std::string>& paths = options.patchPaths;
  ConvertOptions later = options;
  later.place = ChainPlace(step + 1, paths.size());
  later.patchPath = paths[step];
  later.filePath = MadeByStep(step, paths[step - 1]);
  HeldWholeFile patch;
  if (!TakePatch(inputs.patches[step], later.patchPath, patch)) {
    return Refuse(CannotRead(later.patchPath, errno), later.place);
  }
  PatchSource source = SourceOf(before.whole);
  PatchNames names{later.patchPath, later.filePath, false};
  PatchFacts facts;
  bool last = step + 1 == paths.size();
  std::string problem = MakeFile(patch.bytes(), source, names, facts, made.out, last ? header : 0);
  if (!problem.empty()) {
    // What the step before made may be what this one makes: the patch was applied already.
    if (facts.finding.misfit() && MakesFile(patch.bytes(), source, facts)) {
      problem = Said::LooksPatchedAlready(later.filePath, later.patchPath);
    }
    return Refuse(problem, later.place);
  }
  if (facts.unchecked.is && facts.madeSize == source.size()) {
    if (int status = TellUnchecked(later, facts, false, &notes); status != kExitNormal) return status;
  }
  if (facts.unchecked.is) {
    NoteOrHold(later, ChecksNothingSaid(facts, later.patchPath, later.filePath, later.newPath), &notes);
  }
  madeSize = header + facts.madeSize;
  return last ? kExitNormal : TakeMade(made, facts.madeSize);
}

// The checksums of what the chain made, against FILE's: FILE taken whole for them, where they
// are to be looked at at all.
int ReviewChainChecksums(const ConvertOptions& options, const ChainInputs& inputs, MadeFile& result, uint64_t size,
                         ChecksumReview& review) {
  if (size > kLargestRom) return kExitNormal;
  HeldWholeFile file;
  if (!TakePatch(inputs.file, options.filePath, file)) return Refuse(CannotRead(options.filePath, errno));
  if (int error = ReviewMadeChecksums(options, file.bytes(), result.out, size, review)) {
    return Refuse(WritingFailed(error));
  }
  return kExitNormal;
}

}  // namespace

int ApplyToFile(const ConvertOptions& options) {
  PatchPair pair;
  int status = kExitNormal;
  if (!OpenPair(options, "--apply", options.newPath, pair, status)) return status;
  if (!TakeFile(options, pair, status)) return status;
  SourceView view;
  MadeFile added;
  if ((status = FirstView(options, pair, added, view)) != kExitNormal) return status;
  FileAttempt attempt{options, pair, {}};
  PatchFacts facts;
  std::string problem;
  bool read = ReadThroughViews(options, pair, MadeThroughView, &attempt, view, facts, problem, status, true);
  // The checksums of what was made are looked at before anything is said, so that the line of
  // facts, which tells them, comes first.
  ChecksumReview checksums;
  int error = 0;
  if (read && problem.empty()) {
    error =
        ReviewMadeChecksums(options, pair.plain.bytes, attempt.out,
                            (options.header == HeaderChoice::remove ? 0 : view.header()) + facts.madeSize, checksums);
  }
  if (read) ShowReadFacts(options, pair, view, facts, checksums.facts);
  if (read && problem.empty() && error == 0 && facts.unchecked.is && facts.madeSize == view.source.size()) {
    status = TellUnchecked(options, facts, false);
  }
  if (!read || !problem.empty() || status != kExitNormal) {
    if (attempt.open) AbandonOutput(attempt.out);
    return read && status == kExitNormal ? Refuse(problem) : status;
  }
  if (error == 0) error = CommitOutput(attempt.out);
  if (error != 0) {
    AbandonOutput(attempt.out);
    return Refuse(WritingFailed(error));
  }
  NoteMade(options, pair, view, facts);
  for (const std::string& note : checksums.notes) Note(note);
  return kExitNormal;
}

int ApplyChainToFile(const ConvertOptions& options) {
  ChainInputs inputs;
  if (int status = OpenChain(options, inputs); status != kExitNormal) return status;
  // NEW is opened first, so that a NEW that cannot be written is told before any work.
  MadeFile result;
  if (int error = OpenOutput(options.newPath, result.out)) return Refuse(CannotWrite(options.newPath, error));
  result.open = true;
  MadeFile steps[2];
  std::string header;
  HeldNotes notes;
  if (int status = FirstStep(options, steps[0], header, notes); status != kExitNormal) return status;
  if (int error = PutOutput(result.out, header)) return Refuse(WritingFailed(error));
  uint64_t madeSize = 0;
  for (size_t step = 1; step < options.patchPaths.size(); ++step) {
    MadeFile& before = steps[(step - 1) % 2];
    MadeFile& made = step + 1 == options.patchPaths.size() ? result : steps[step % 2];
    if (&made != &result) {
      if (int error = OpenStepFile(options.newPath, made.out)) return Refuse(CannotWrite(options.newPath, error));
      made.open = true;
    }
    if (int status = LaterStep(options, inputs, step, before, made, header.size(), notes, madeSize);
        status != kExitNormal) {
      return status;
    }
    // The file read is done with: it goes now, so that no more than two steps' files stand beside
    // NEW's.
    before.drop();
  }
  ChecksumReview checksums;
  if (int status = ReviewChainChecksums(options, inputs, result, madeSize, checksums); status != kExitNormal) {
    return status;
  }
  if (int error = CommitOutput(result.out)) return Refuse(WritingFailed(error));
  result.open = false;
  for (const HeldNote& held : notes) Note(held.note, held.place);
  for (const std::string& note : checksums.notes) Note(note);
  return kExitNormal;
}
