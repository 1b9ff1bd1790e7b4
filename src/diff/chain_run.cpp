// zembrix-diff --to FORMAT --chain PATCH... FILE: the patches applied in memory one after the
// other, each checked against the bytes the one before made; the conflicts between them found by
// offset and listed; and the one patch that does what the chain does to FILE, made and written
// whole or not at all.
#include "diff/chain_run.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "cli/file_problems.h"
#include "diff/diff_problems.h"
#include "formats/patch_formats.h"
#include "host/file_bytes.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/stream_files.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr char kProgram[] = "zembrix-diff";

int Refuse(std::string_view problem, std::string_view place = {}) {
  return ShowProblem(kProgram, place.empty() ? std::string(problem) : Sentence("%s: %s", {place, problem}));
}

// Every input of the chain, opened before anything is read, and FILE taken whole.
struct ChainFiles {
  std::vector<InputStream> patches;
  InputStream file;
  WholeFile whole;

  ChainFiles() = default;
  ChainFiles(const ChainFiles&) = delete;
  ChainFiles& operator=(const ChainFiles&) = delete;
  ~ChainFiles() {
    ReleaseWholeFile(whole);
    for (InputStream& patch : patches) CloseInput(patch);
    CloseInput(file);
  }
};

bool Take(const InputStream& in, const std::string& path, WholeFile& whole) {
  return TakeWholeFile(in.descriptor, static_cast<uint64_t>(in.size), whole, CutShortLine(kProgram, path));
}

// Opens every patch and FILE, where the output is none of them, and takes FILE whole: kExitNormal,
// or the status to end with.
int OpenChain(const DiffOptions& options, ChainFiles& files) {
  const std::vector<std::string>& paths = options.patchPaths;
  files.patches.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (int error = OpenInput(paths[i], files.patches[i])) return Refuse(CannotRead(paths[i], error));
  }
  if (int error = OpenInput(options.filePath, files.file)) return Refuse(CannotRead(options.filePath, error));
  for (size_t i = 0; i <= paths.size() && !options.output.empty(); ++i) {
    const InputStream& input = i < paths.size() ? files.patches[i] : files.file;
    const std::string& name = i < paths.size() ? paths[i] : options.filePath;
    if (NamesFile(options.output, input.identity)) return Refuse(WouldReplace("-o", options.output, name));
  }
  if (!Take(files.file, options.filePath, files.whole)) return Refuse(CannotRead(options.filePath, errno));
  return kExitNormal;
}

// The conflicts found, the first of them each on its line.
void ShowConflicts(const ChainRun& run) {
  for (const std::string& line : run.shown) Console::writeText(Sentence("%s: conflict: %s", {kProgram, line}));
  if (run.conflicts > run.shown.size()) {
    Console::writeText(Sentence("%s: %s", {kProgram, MoreConflicts(run.conflicts - run.shown.size())}));
  }
}

// --- Which step changed each byte --------------------------------------------------------------

// No stretch reaches past `size` any more.
void CutChanged(std::map<uint64_t, ChainRun::Changed>& changed, uint64_t size) {
  auto it = changed.lower_bound(size);
  if (it != changed.begin()) {
    auto before = std::prev(it);
    before->second.end = std::min(before->second.end, size);
  }
  changed.erase(it, changed.end());
}

// [start, end) is `step`'s now.
void MarkChanged(std::map<uint64_t, ChainRun::Changed>& changed, uint64_t start, uint64_t end, size_t step) {
  auto it = changed.lower_bound(start);
  if (it != changed.begin()) {
    auto before = std::prev(it);
    if (before->second.end > start) {
      ChainRun::Changed whole = before->second;
      before->second.end = start;
      if (whole.end > end) changed[end] = whole;
    }
  }
  for (it = changed.lower_bound(start); it != changed.end() && it->first < end;) {
    if (it->second.end > end) {
      ChainRun::Changed rest = it->second;
      changed.erase(it);
      changed[end] = rest;
      break;
    }
    it = changed.erase(it);
  }
  changed[start] = {end, step};
}

// The step changed [start, end): where an earlier step changed a byte of it, the two conflict.
void NoteChange(ChainRun& run, uint64_t start, uint64_t end, std::span<const uint8_t> before, const std::string& made,
                const std::set<uint64_t>& told) {
  auto it = run.changed.upper_bound(start);
  if (it != run.changed.begin()) --it;
  for (; it != run.changed.end() && it->first < end; ++it) {
    uint64_t from = std::max(start, it->first);
    uint64_t to = std::min(end, it->second.end);
    size_t earlier = it->second.step;
    for (uint64_t at = from; at < to; ++at) {
      // Past the lines shown, the conflicts are only counted.
      if (run.shown.size() >= kShownConflicts) {
        run.conflicts += to - at - static_cast<uint64_t>(std::distance(told.lower_bound(at), told.lower_bound(to)));
        break;
      }
      if (told.count(at) != 0) continue;
      AddConflict(run, [&] {
        return ConflictWrites(at, run.step, run.patchOf(run.step), static_cast<uint8_t>(made[at]), earlier,
                              run.patchOf(earlier), before[at]);
      });
    }
  }
  MarkChanged(run.changed, start, end, run.step);
}

// --- The steps --------------------------------------------------------------------------------

// Whether a patch that does not fit the bytes before it fits FILE as it was: a patch made for
// FILE beside the earlier ones, whose checks of its old bytes conflict with what they made.
bool MadeForFile(const ChainRun& run, const PatchSource& file, std::span<const uint8_t> patch,
                 const PatchFacts& facts) {
  Refusal refusal = facts.finding.refusal;
  bool namesFile = refusal == Refusal::forAnotherFile || refusal == Refusal::windowChecksum ||
                   refusal == Refusal::ppfBlock || refusal == Refusal::apsN64Header || refusal == Refusal::apsGbaSize ||
                   refusal == Refusal::apsGbaBlock;
  if (run.step == 1 || !namesFile) return false;
  return Fits(patch, file, {run.patchOf(run.step), run.options.filePath});
}

// A binary patch as the step's: what it makes of the bytes before into `made`. A patch made for
// FILE as it was is a conflict, and is made of the bytes before all the same where its format
// can be (BPS, VCDIFF), so that its bytes may stand. kExitNormal, or the status to end with.
int PatchStep(ChainRun& run, const PatchSource& file, std::span<const uint8_t> patch, std::string& made) {
  const std::string& name = run.patchOf(run.step);
  std::string place = ChainPlace(run.step, run.options.patchPaths.size());
  PatchSource before = file;
  if (run.step > 1) {
    before = {};
    before.bytes = run.bytes;
  }
  std::string beforeName = run.fileBefore(run.step);
  PatchNames names{name, beforeName};
  PatchFacts facts;
  OutputStream out;
  OpenHeldOutput(out);
  std::string problem = MakeFile(patch, before, names, facts, out);
  if (!problem.empty() && MadeForFile(run, file, patch, facts)) {
    AddConflict(run, [&] { return ConflictMadeForFile(run.step, name, run.options.filePath, beforeName); });
    const PatchFormatRow& row = FormatRow(facts.format);
    if (!row.takesOtherBytes) {
      ShowConflicts(run);
      return Refuse(CannotTakeOtherBytes(name, row.name), place);
    }
    facts = {};
    OpenHeldOutput(out);
    problem = MakeFileRegardless(patch, before, names, facts, out);
    if (!problem.empty()) ShowConflicts(run);
  }
  if (!problem.empty()) return Refuse(problem, place);
  made = std::move(out.buffer);
  return kExitNormal;
}

// One step: its patch or script applied to the chain's bytes, which what it makes replaces.
int RunStep(ChainRun& run, const ChainFiles& files, const PatchSource& file) {
  const std::string& name = run.patchOf(run.step);
  HeldWholeFile patch;
  if (!Take(files.patches[run.step - 1], name, patch.whole)) {
    return Refuse(CannotRead(name, errno), ChainPlace(run.step, run.options.patchPaths.size()));
  }
  std::string made;
  std::set<uint64_t> told;
  // What begins with no format's magic is read as a zembrix script.
  if (FormatOfPatch(patch.bytes(), name) == nullptr) {
    std::string_view script(reinterpret_cast<const char*>(patch.whole.bytes), static_cast<size_t>(patch.whole.size));
    std::string problem = RunScriptStep(run, script, made, told);
    if (!problem.empty()) return Refuse(problem, ChainPlace(run.step, run.options.patchPaths.size()));
  } else if (int status = PatchStep(run, file, patch.bytes(), made); status != kExitNormal) {
    return status;
  }
  TakeStep(run, std::move(made), told);
  return kExitNormal;
}

}  // namespace

size_t ChainRun::changedBy(uint64_t offset) const {
  auto it = changed.upper_bound(offset);
  if (it == changed.begin()) return 0;
  --it;
  return offset < it->second.end ? it->second.step : 0;
}

std::string ChainRun::fileBefore(size_t at) const {
  return at == 1 ? options.filePath : MadeByStep(at - 1, patchOf(at - 1));
}

void TakeStep(ChainRun& run, std::string made, const std::set<uint64_t>& told) {
  std::span<const uint8_t> before = run.bytes;
  const char* left = reinterpret_cast<const char*>(before.data());
  size_t common = std::min(before.size(), made.size());
  if (made.size() < before.size()) CutChanged(run.changed, made.size());
  for (size_t at = FirstDifference(left, made.data(), 0, common); at < common;) {
    size_t end = at;
    while (end < common && left[end] != made[end]) ++end;
    NoteChange(run, at, end, before, made, told);
    at = FirstDifference(left, made.data(), end, common);
  }
  // Bytes past the end of those before are the step's own.
  if (made.size() > before.size()) MarkChanged(run.changed, before.size(), made.size(), run.step);
  run.made = std::move(made);
  run.bytes = {reinterpret_cast<const uint8_t*>(run.made.data()), run.made.size()};
}

int MakeChainPatch(const DiffOptions& options) {
  if (int status = RefuseStandardOutput(options); status != kExitNormal) return status;
  ChainFiles files;
  if (int status = OpenChain(options, files); status != kExitNormal) return status;
  PatchSource file = SourceOf(files.whole);
  std::string fileName = LastComponent(options.filePath);
  file.name = fileName;
  ChainRun run{options, 0, file.bytes, {}, {}, {}, 0};
  for (run.step = 1; run.step <= options.patchPaths.size(); ++run.step) {
    if (int status = RunStep(run, files, file); status != kExitNormal) return status;
  }
  if (run.conflicts > 0) {
    ShowConflicts(run);
    if (!options.laterWins) return Refuse(ChainConflicts(run.conflicts));
    ShowNote(kProgram, LaterPatchesWon(run.conflicts));
  }
  NewFile now{run.bytes, nullptr, {}};
  std::string patch;
  PatchNames names{options.output.empty() ? "the patch" : options.output, options.filePath};
  std::string problem = MakePatch(options.format, file, now, options.settings, names, patch);
  if (!problem.empty()) return Refuse(problem);
  return DeliverPatch(options.output, patch);
}
