// PATCH and FILE, and the reading of the patch through the view of the file it fits.
#include "convert/patch_pair.h"

#include <cerrno>

#include "cli/file_problems.h"
#include "convert/facts_line.h"
#include "convert/messages.h"
#include "io/exit_status.h"
#include "io/file_crc.h"

namespace {

// An output that is one of the inputs would replace it: refused before anything is written.
bool Replaces(std::string_view option, const std::string& output, const InputStream& input, std::string_view name,
              int& status) {
  if (output.empty() || !NamesFile(output, input.identity)) return false;
  status = Refuse(WouldReplace(option, output, name));
  return true;
}

bool Take(const InputStream& in, const std::string& name, WholeFile& whole) {
  return TakeWholeFile(in.descriptor, static_cast<uint64_t>(in.size), whole, CutShortLine("zembrix-convert", name));
}

// What no reading can go on with: no patch, or a patch of a format that cannot do what is asked.
int RefuseUnread(const ConvertOptions& options, const PatchPair& pair, const PatchFormatRow* format) {
  PatchFacts facts;
  std::span<const uint8_t> bytes = pair.patchBytes();
  if (format == nullptr) {
    std::vector<ByteChange> none;
    std::string problem = ApplyPatch(bytes, {}, {options.patchPath, options.filePath}, facts, none);
    if (options.facts) ShowFacts(FactsLine(bytes, facts, pair.fileSize()));
    return Refuse(problem, options.place);
  }
  facts.format = format->format;
  if (options.facts) ShowFacts(FactsLine(bytes, facts, pair.fileSize()));
  return Refuse(Said::ReverseOneWay(options.patchPath, format->name), options.place);
}

}  // namespace

PatchPair::~PatchPair() {
  ReleaseWholeFile(patch);
  ReleaseWholeFile(file);
  CloseInput(patchInput);
  CloseInput(fileInput);
}

bool OpenPair(const ConvertOptions& options, std::string_view option, const std::string& output, PatchPair& pair,
              int& status) {
  if (int error = OpenInput(options.patchPath, pair.patchInput)) {
    status = Refuse(CannotRead(options.patchPath, error), options.place);
    return false;
  }
  if (int error = OpenInput(options.filePath, pair.fileInput)) {
    status = Refuse(CannotRead(options.filePath, error), options.place);
    return false;
  }
  if (Replaces(option, output, pair.patchInput, options.patchPath, status) ||
      Replaces(option, output, pair.fileInput, options.filePath, status)) {
    return false;
  }
  if (!Take(pair.patchInput, options.patchPath, pair.patch)) {
    status = Refuse(CannotRead(options.patchPath, errno), options.place);
    return false;
  }
  const PatchFormatRow* format = FormatOfPatch(pair.patchBytes());
  if (format != nullptr && (format->reversible || !options.reverse)) return true;
  status = RefuseUnread(options, pair, format);
  return false;
}

bool TakeFile(const ConvertOptions& options, PatchPair& pair, int& status) {
  if (!Take(pair.fileInput, options.filePath, pair.file)) {
    status = Refuse(CannotRead(options.filePath, errno), options.place);
    return false;
  }
  pair.plain = SourceOf(pair.file);
  return true;
}

bool AskedView(const ConvertOptions& options, const PatchSource& file, SourceView& view, int& status) {
  view = {file};
  if (!options.skipHeader || HeaderView(file, view)) return true;
  status = Refuse(Said::NoHeaderToSkip(options.filePath), options.place);
  return false;
}

Fitted FitOtherViews(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names,
                     const PatchFacts& facts) {
  Fitted fitted{{file}};
  for (const SourceView& view : OtherViews(file)) {
    if (!Fits(patch, view.source, names)) continue;
    fitted.view = view;
    return fitted;
  }
  const PatchFacts::Sealed& sealed = facts.sealed;
  fitted.madeAlready = !names.reverse && MakesFile(patch, file, facts);
  fitted.reversible = fitted.madeAlready && FormatOfPatch(patch)->reversible;
  fitted.madeFrom = names.reverse && sealed.named && facts.fileCrcRead && file.size() == sealed.source.size &&
                    facts.fileCrc == sealed.source.crc;
  for (const FileView& header : kFileViews) {
    if (header.kind != ViewKind::header) continue;
    uint64_t larger = file.size() + header.length;
    uint64_t reach = facts.vcdiff.sourceReach;
    bool lacking = sealed.named ? sealed.source.size == larger
                                : (reach > file.size() && reach <= larger) || facts.targetSize == larger;
    if (lacking) fitted.headerLacking = header.length;
  }
  return fitted;
}

int RefuseMisfit(const ConvertOptions& options, const Fitted& fitted, const std::string& problem) {
  if (fitted.madeAlready) {
    int status = Refuse(Said::LooksPatchedAlready(options.filePath, options.patchPath), options.place);
    if (fitted.reversible) Note(Said::ReverseTurnsBack(options.filePath, options.patchPath), options.place);
    return status;
  }
  if (fitted.madeFrom) return Refuse(Said::MadeFromNotMade(options.filePath, options.patchPath), options.place);
  int status = Refuse(problem, options.place);
  if (fitted.headerLacking != 0) {
    Note(Said::HeaderLacking(options.patchPath, fitted.headerLacking, options.filePath), options.place);
  }
  return status;
}

bool ReadThroughViews(const ConvertOptions& options, const PatchPair& pair, PatchAttempt attempt, void* context,
                      SourceView& view, PatchFacts& facts, std::string& problem, int& status) {
  std::span<const uint8_t> bytes = pair.patchBytes();
  PatchNames names{options.patchPath, options.filePath, options.reverse};
  // Where the patch does not fit the file, it may fit the file without a header, or in another
  // byte order.
  bool others = !options.skipHeader;
  facts = {};
  problem = attempt(context, view, facts, !others);
  if (facts.finding.misfit() && others) {
    Fitted fitted = FitOtherViews(bytes, pair.plain, names, facts);
    if (fitted.view.plain()) {
      if (options.facts) ShowFacts(FactsLine(bytes, facts, pair.fileSize(), &fitted));
      status = RefuseMisfit(options, fitted, problem);
      return false;
    }
    view = fitted.view;
    facts = {};
    problem = attempt(context, view, facts, true);
  }
  if (options.facts) {
    Fitted read{view};
    ShowFacts(FactsLine(bytes, facts, pair.fileSize(), &read));
  }
  return true;
}

void NoteOrHold(const ConvertOptions& options, std::string note, HeldNotes* held) {
  if (held == nullptr) return Note(note, options.place);
  held->push_back({options.place, std::move(note)});
}

void NoteReading(const ConvertOptions& options, const PatchSource& file, const SourceView& view,
                 const PatchFacts& facts, bool script, HeldNotes* held) {
  if (!view.plain()) NoteOrHold(options, Said::ViewFound(*view.view, options.filePath, options.patchPath), held);
  if (facts.backwards) NoteOrHold(options, Said::AppliedBackwards(options.filePath, options.patchPath, script), held);
  SourceView headerless;
  if (facts.unchecked.is && !facts.bdf.is && view.plain() && HeaderView(file, headerless)) {
    NoteOrHold(options, Said::LooksHeadered(*headerless.view, options.filePath), held);
  }
}

int TellUnchecked(const ConvertOptions& options, const PatchFacts& facts, bool changesNothing, HeldNotes* held) {
  const PatchFacts::Unchecked& counts = facts.unchecked;
  if (facts.bdf.is) {
    // Every byte is made of the file's and the patch's, so none tells whether it was patched.
    if (changesNothing) NoteOrHold(options, Said::MakesItAgain(options.patchPath, options.filePath), held);
  } else if (counts.written == 0) {
    if (changesNothing) NoteOrHold(options, Said::WritesNothing(options.patchPath, options.filePath), held);
  } else if (counts.held == counts.written) {
    return Refuse(Said::HoldsAllItWrites(options.filePath, counts.written, options.patchPath), options.place);
  } else if (counts.held > counts.written / 2) {
    NoteOrHold(options, Said::MayBePartlyPatched(counts.held, counts.written, options.patchPath, options.filePath),
               held);
  }
  return kExitNormal;
}
