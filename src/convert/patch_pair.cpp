// PATCH and FILE, and the reading of the patch through the view of the file it fits.
#include "convert/patch_pair.h"

#include <cerrno>

#include "checksum/crc32.h"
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
    if (options.facts) ShowFacts(FactsLine(facts, pair.fileSize(), nullptr, "null", &pair.sums));
    return Refuse(problem, options.place);
  }
  facts.format = format->format;
  if (options.facts) ShowFacts(FactsLine(facts, pair.fileSize(), nullptr, "null", &pair.sums));
  return Refuse(Said::ReverseOneWay(options.patchPath, format->name), options.place);
}

// The length of the header that a reading of the patch which did not fit FILE shows FILE to lack,
// or 0: the size the patch expects, or makes, as much larger; where it names neither, the
// shortest header that its copies past FILE's end reach into.
uint64_t LackedHeader(const PatchSource& file, const PatchFacts& facts) {
  uint64_t reach = facts.vcdiff.sourceReach;
  uint64_t lacking = 0;
  for (const FileView& header : kFileViews) {
    if (header.kind != ViewKind::header) continue;
    uint64_t larger = file.size() + header.length;
    if (facts.sealed.named ? facts.expected().size == larger : facts.targetSize == larger || reach == larger) {
      return header.length;
    }
    bool reached = !facts.sealed.named && reach > file.size() && reach < larger;
    if (reached && (lacking == 0 || header.length < lacking)) lacking = header.length;
  }
  return lacking;
}

// Whether the checksum of the file a patch names is FILE's with `header` made and put before it.
AddedFit AddedFitOf(const PatchSource& file, const PatchFacts& facts, const FileView& header) {
  std::string bytes;
  if (!facts.sealed.named || !facts.fileCrcRead || !MadeHeader(header, file.size(), bytes)) return AddedFit::untold;
  uint32_t crc = Crc32Combine(Crc32(0, bytes.data(), bytes.size()), facts.fileCrc, file.size());
  const FileSum& expected = facts.expected();
  return expected.size == file.size() + bytes.size() && expected.crc == crc ? AddedFit::passes : AddedFit::fails;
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
  if (options.facts) {
    PatchSource patch = SourceOf(pair.patch);
    pair.sums.patch = SourceSums(patch);
    pair.sums.patchRead = true;
  }
  const PatchFormatRow* format = FormatOfPatch(pair.patchBytes(), options.patchPath);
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
  if (options.facts) {
    pair.sums.file = SourceSums(pair.plain);
    pair.sums.fileRead = true;
  }
  return true;
}

bool AskedView(const ConvertOptions& options, const PatchSource& file, SourceView& view, int& status) {
  view = {file};
  bool asked = options.header == HeaderChoice::skip || options.header == HeaderChoice::remove;
  if (!asked || HeaderView(file, view)) return true;
  status = Refuse(Said::NoHeaderToSkip(options.filePath, HeaderChoiceName(options.header)), options.place);
  return false;
}

bool ChooseAddedHeader(const ConvertOptions& options, const PatchPair& pair, const FileView*& header,
                       std::string& bytes, int& status) {
  SourceView there;
  if (HeaderView(pair.plain, there)) {
    status = Refuse(Said::HeaderThereAlready(*there.view, options.filePath), options.place);
    return false;
  }
  // The patch read against FILE as it is tells how long a header it expects, where it checks FILE.
  PatchFacts facts;
  std::vector<ByteChange> changes;
  ApplyPatch(pair.patchBytes(), pair.plain, {options.patchPath, options.filePath, options.reverse}, facts, changes);
  Refusal refusal = facts.finding.refusal;
  if (!facts.unchecked.is && (refusal == Refusal::none || refusal == Refusal::sizeChange)) {
    status = Refuse(Said::MadeForItAsItIs(options.patchPath, options.filePath), options.place);
    return false;
  }
  header = &HeaderToAdd(facts.finding.misfit() ? LackedHeader(pair.plain, facts) : 0, pair.fileSize());
  if (MadeHeader(*header, pair.fileSize(), bytes)) return true;
  status = Refuse(Said::CannotMakeHeader(*header, options.patchPath, options.filePath), options.place);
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
  fitted.reversible = fitted.madeAlready && TurnsBack(facts);
  // A patch that names no CRC-32s of its files tells the one it is made for by its own checks of it.
  fitted.madeFrom =
      names.reverse &&
      ((sealed.named ? facts.fileCrcRead && file.size() == sealed.source.size && facts.fileCrc == sealed.source.crc
                     : MakesFile(patch, file, facts)) ||
       facts.rup.fileIsSource);
  fitted.headerLacking = LackedHeader(file, facts);
  if (fitted.headerLacking != 0) {
    fitted.added = &HeaderToAdd(fitted.headerLacking, file.size());
    fitted.addedFit = AddedFitOf(file, facts, *fitted.added);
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
    Note(Said::HeaderLacking(options.patchPath, fitted.headerLacking, options.filePath, *fitted.added,
                             fitted.view.source.size(), fitted.addedFit),
         options.place);
  }
  return status;
}

bool ReadThroughViews(const ConvertOptions& options, const PatchPair& pair, PatchAttempt attempt, void* context,
                      SourceView& view, PatchFacts& facts, std::string& problem, int& status, bool factsLater) {
  std::span<const uint8_t> bytes = pair.patchBytes();
  PatchNames names{options.patchPath, options.filePath, options.reverse};
  // Where the patch does not fit the file, it may fit the file without a header, or in another
  // byte order; what becomes of a header, where it is asked, is the user's.
  bool others = options.header == HeaderChoice::none;
  facts = {};
  problem = attempt(context, view, facts, !others);
  // A patch that tells by the bytes it writes that the file holds them all already (PPF).
  if (facts.finding.refusal == Refusal::ppfPatchedAlready) {
    Fitted fitted{view, true, TurnsBack(facts)};
    if (options.facts) ShowFacts(FactsLine(facts, pair.fileSize(), &fitted, "null", &pair.sums));
    status = RefuseMisfit(options, fitted, problem);
    return false;
  }
  if (facts.finding.misfit() && others) {
    Fitted fitted = FitOtherViews(bytes, pair.plain, names, facts);
    if (fitted.view.plain()) {
      if (options.facts) ShowFacts(FactsLine(facts, pair.fileSize(), &fitted, "null", &pair.sums));
      status = RefuseMisfit(options, fitted, problem);
      return false;
    }
    view = fitted.view;
    facts = {};
    problem = attempt(context, view, facts, true);
  }
  if (!factsLater) ShowReadFacts(options, pair, view, facts);
  return true;
}

void ShowReadFacts(const ConvertOptions& options, const PatchPair& pair, const SourceView& view,
                   const PatchFacts& facts, std::string_view checksums) {
  if (!options.facts) return;
  Fitted read{view};
  read.headerDropped = options.header == HeaderChoice::remove;
  ShowFacts(FactsLine(facts, pair.fileSize(), &read, checksums, &pair.sums));
}

void NoteOrHold(const ConvertOptions& options, std::string note, HeldNotes* held) {
  if (held == nullptr) return Note(note, options.place);
  held->push_back({options.place, std::move(note)});
}

std::string_view PatchOrder(const PatchFacts& facts) {
  return facts.format == PatchFormat::apsN64 && facts.aps.type == 1 && facts.aps.image == 0 ? "v64" : "z64";
}

void NoteReading(const ConvertOptions& options, const PatchSource& file, const SourceView& view,
                 const PatchFacts& facts, bool script, HeldNotes* held) {
  // The file written without the header (--header remove); empty where it stays.
  std::string_view without = options.header == HeaderChoice::remove ? std::string_view(options.newPath) : "";
  if (view.added) {
    NoteOrHold(options, Said::HeaderAdded(options.patchPath, options.filePath, *view.view, file.size()), held);
  } else if (!view.plain()) {
    NoteOrHold(options, Said::ViewFound(*view.view, options.filePath, options.patchPath, PatchOrder(facts), without),
               held);
  }
  if (facts.backwards) NoteOrHold(options, Said::AppliedBackwards(options.filePath, options.patchPath, script), held);
  const PatchFacts::Rup& rup = facts.rup;
  if (rup.files > 1) {
    NoteOrHold(options, Said::OtherFilesLeft(options.patchPath, rup.files, options.filePath, rup.name, rup.otherNames),
               held);
  }
  SourceView headerless;
  if (facts.unchecked.is && !facts.bdf.is && view.plain() && HeaderView(file, headerless)) {
    NoteOrHold(options, Said::LooksHeadered(*headerless.view, options.filePath, script ? "" : options.newPath), held);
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
