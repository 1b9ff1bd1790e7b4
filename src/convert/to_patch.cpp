// zembrix-convert --to FORMAT: ZEMBRIX.PAT of the current directory run as zembrix-check runs it,
// writing nothing, and the patch of the one file it changes: the bytes that file would hold after
// a real run, against the bytes it holds now.
#include <cstdlib>
#include <map>
#include <vector>

#include "cli/file_problems.h"
#include "convert/convert.h"
#include "convert/messages.h"
#include "convert/patch_pair.h"
#include "host/output.h"
#include "host/process.h"
#include "io/break_stop.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/failure.h"
#include "io/file_names.h"
#include "io/opened_file.h"
#include "io/program_start.h"
#include "patch/patch_run.h"
#include "patch/run_changes.h"
#include "text/script_format.h"

namespace {

struct RunWatch {
  Text targetName;
  // Every file the run opened, and the name it was first opened by: none may be the output.
  std::map<FileIdentity, Text> opened;
  RunChanges changes;
  bool scriptMissing = false;
};

RunHooks HooksFor(RunWatch& watch) {
  RunHooks hooks;
  hooks.context = &watch;
  hooks.scriptMissing = [](void* context, PatchRun&) { static_cast<RunWatch*>(context)->scriptMissing = true; };
  hooks.targetOpened = [](void* context, PatchRun& run, const Text& name) {
    RunWatch& watch = *static_cast<RunWatch*>(context);
    watch.targetName = name;
    watch.opened.try_emplace(run.target.file(), name);
  };
  hooks.byteWritten = [](void* context, PatchRun& run, uint32_t offset, uint8_t before, uint8_t now) {
    RunWatch& watch = *static_cast<RunWatch*>(context);
    RecordWrite(watch.changes, run, watch.targetName, offset, before, now);
  };
  return hooks;
}

// A failure stop reports on the console, since standard output may carry the patch, and ends
// the program as a problem with the files.
void EndAfterFailure(int status) {
  if (status != kExitBreak) Refuse(Said::RunStopped());
  std::exit(status == kExitBreak ? status : kExitProblem);
}

// The files whose bytes the run changes, in the order of their first write.
std::vector<uint32_t> ChangedFiles(const RunChanges& changes) {
  std::vector<uint32_t> changed;
  EachChange(changes, [&](uint32_t file, uint32_t, uint8_t, uint8_t) {
    if (changed.empty() || changed.back() != file) changed.push_back(file);
  });
  return changed;
}

// Which changed file the patch is for: the one, or the one --file names.
int ChooseFile(const ConvertOptions& options, const RunChanges& changes, uint32_t& chosen) {
  std::vector<uint32_t> changed = ChangedFiles(changes);
  if (options.fileGiven) {
    OpenedFile named;
    if (OpenNamed(Text::of(options.file), OpenFor::reading, named) != kNoFailure) {
      return Refuse(CannotRead(options.file));
    }
    CloseOpened(named);
    for (uint32_t file : changed) {
      if (changes.files[file].identity != named.identity) continue;
      chosen = file;
      return kExitNormal;
    }
    return Refuse(Said::ScriptDoesNotChange(options.file));
  }
  if (changed.empty()) return Refuse(Said::ScriptChangesNothing());
  if (changed.size() == 1) {
    chosen = changed.front();
    return kExitNormal;
  }
  std::string names;
  for (uint32_t file : changed) names += (names.empty() ? "" : ", ") + std::string(changes.files[file].name.view());
  return Refuse(Said::ScriptChangesSeveral(changed.size(), names));
}

bool OutputReplaces(const ConvertOptions& options, const FileIdentity& input, std::string_view name, int& status) {
  if (options.output.empty() || !NamesFile(options.output, input)) return false;
  status = Refuse(WouldReplace("-o", options.output, name));
  return true;
}

// The output may be neither the script nor a file the run opened.
bool ReplacesAnInput(const ConvertOptions& options, const RunWatch* watch, int& status) {
  if (watch == nullptr) {
    OpenedFile script;
    if (OpenNamed(Text::of(kScriptName), OpenFor::reading, script) != kNoFailure) return false;
    CloseOpened(script);
    return OutputReplaces(options, script.identity, kScriptName, status);
  }
  for (const auto& [identity, name] : watch->opened) {
    if (OutputReplaces(options, identity, name.view(), status)) return true;
  }
  return false;
}

// Runs the script as the dry run does, its console shown only where it tells of a problem: a
// clean run patched nothing.
bool RunScript(RunWatch& watch, int& status) {
  StartProgram();
  SendReportToConsole();
  SetEndHook(EndAfterFailure);
  RunHooks hooks = HooksFor(watch);
  PatchRun run;
  run.hooks = &hooks;
  Console::hold();
  RunPatch(run);
  CheckBreak();
  SetEndHook(nullptr);
  if (watch.scriptMissing || run.errorCount != 0) {
    Console::showHeld();
    status = Refuse(Said::RunNotSuccessful());
    return false;
  }
  Console::dropHeld();
  SortWrites(watch.changes);
  return true;
}

// The patch of `changes` to the file the script names `changedName`, which is read again.
int WriteChangedFile(const ConvertOptions& options, const Text& changedName, const std::vector<ByteChange>& changes) {
  std::string name(changedName.view());
  OpenedFile opened;
  WholeFile file;
  if (OpenNamed(changedName, OpenFor::reading, opened) != kNoFailure ||
      !TakeWholeFile(opened.descriptor, opened.size, file, CutShortLine("zembrix-convert", name))) {
    CloseOpened(opened);
    return Refuse(CannotRead(name));
  }
  // The file was read by the run: a byte that is no longer where it was means it changed since.
  if (!changes.empty() && changes.back().offset >= file.size) {
    ReleaseWholeFile(file);
    CloseOpened(opened);
    return Refuse(CannotRead(name));
  }
  // A format that names its files names it as it is on disk.
  HostPath path;
  std::string onDisk = ResolveName(changedName, path) == kNoFailure ? LastComponent(path.bytes) : name;
  PatchSource source = SourceOf(file);
  source.name = onDisk;
  NewFile made{{}, &changes, {}};
  std::string patch;
  std::string problem = MakePatch(options.format, source, made, {.meta = options.meta}, {name, name}, patch);
  // The opening stays while the file is held: the host reads it through its descriptor too.
  ReleaseWholeFile(file);
  CloseOpened(opened);
  if (!problem.empty()) return Refuse(problem);
  OutputStream out;
  if (int error = OpenOutput(options.output, out)) return Refuse(CannotWrite(options.output, error));
  int error = PutOutput(out, patch);
  if (error == 0) error = CommitOutput(out);
  if (error == 0) return kExitNormal;
  AbandonOutput(out);
  return Refuse(WritingFailed(error));
}

}  // namespace

int ConvertToPatch(const ConvertOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(OutputWasClosed());
  if (options.output.empty() && IsTerminal(kReportDescriptor)) return Refuse(BinaryToTerminal());
  int status;
  if (ReplacesAnInput(options, nullptr, status)) return status;
  RunWatch watch;
  if (!RunScript(watch, status)) return status;
  uint32_t chosen = 0;
  if ((status = ChooseFile(options, watch.changes, chosen)) != kExitNormal) return status;
  if (ReplacesAnInput(options, &watch, status)) return status;
  const Text& changedName = watch.changes.files[chosen].name;
  // A patch is made by reading the file again, by the name the script gave it.
  if (UsableName(changedName).empty()) return Refuse(Said::ScriptChangesStandardInput());
  std::vector<ByteChange> changes;
  EachChange(watch.changes, [&](uint32_t file, uint32_t offset, uint8_t before, uint8_t now) {
    if (file == chosen) changes.push_back({offset, before, now});
  });
  const PatchFormatRow& format = FormatRow(options.format);
  if (changes.back().offset > format.lastOffset) {
    return Refuse(Said::ReachesPast(format.name, format.lastOffset, changedName.view(), changes.back().offset));
  }
  return WriteChangedFile(options, changedName, changes);
}
