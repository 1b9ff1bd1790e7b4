// zembrix-diff --to FORMAT: the patch that turns OLD into NEW, whatever their sizes, made by the
// formats' maker, read back and applied to OLD before it is kept, written whole or not at all.
#include <cerrno>

#include "cli/file_problems.h"
#include "diff/diff_problems.h"
#include "diff/diff_run.h"
#include "formats/patch_formats.h"
#include "host/file_bytes.h"
#include "host/host_platform.h"
#include "host/output.h"
#include "host/process.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/stream_files.h"

namespace {

constexpr char kProgram[] = "zembrix-diff";

int Refuse(const std::string& problem) { return ShowProblem(kProgram, problem); }

// OLD and NEW, open and taken whole, let go when done with.
struct TakenFiles {
  InputStream oldInput;
  InputStream newInput;
  WholeFile oldFile;
  WholeFile newFile;

  TakenFiles() = default;
  TakenFiles(const TakenFiles&) = delete;
  TakenFiles& operator=(const TakenFiles&) = delete;
  ~TakenFiles() {
    ReleaseWholeFile(oldFile);
    ReleaseWholeFile(newFile);
    CloseInput(oldInput);
    CloseInput(newInput);
  }
};

bool Take(const InputStream& in, const std::string& path, WholeFile& whole) {
  return TakeWholeFile(in.descriptor, static_cast<uint64_t>(in.size), whole, CutShortLine(kProgram, path));
}

// Opens and takes both files, where the output replaces neither: kExitNormal, or the status to end
// with, the problem shown.
int TakeFiles(const DiffOptions& options, TakenFiles& files) {
  if (int error = OpenInput(options.oldPath, files.oldInput)) return Refuse(CannotRead(options.oldPath, error));
  if (int error = OpenInput(options.newPath, files.newInput)) return Refuse(CannotRead(options.newPath, error));
  for (const auto& [input, path] :
       {std::pair{&files.oldInput, &options.oldPath}, std::pair{&files.newInput, &options.newPath}}) {
    if (!options.output.empty() && NamesFile(options.output, input->identity)) {
      return Refuse(WouldReplace("-o", options.output, *path));
    }
  }
  if (!Take(files.oldInput, options.oldPath, files.oldFile)) return Refuse(CannotRead(options.oldPath, errno));
  if (!Take(files.newInput, options.newPath, files.newFile)) return Refuse(CannotRead(options.newPath, errno));
  return kExitNormal;
}

}  // namespace

int RefuseStandardOutput(const DiffOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(OutputWasClosed());
  if (options.output.empty() && IsTerminal(kReportDescriptor)) return Refuse(BinaryToTerminal());
  return kExitNormal;
}

int DeliverPatch(const std::string& path, const std::string& patch) {
  OutputStream out;
  if (int error = OpenOutput(path, out)) return Refuse(CannotWrite(path, error));
  int error = PutOutput(out, patch);
  if (error == 0) error = CommitOutput(out);
  if (error == 0) return kExitNormal;
  AbandonOutput(out);
  return Refuse(WritingFailed(error));
}

int MakeDiffPatch(const DiffOptions& options) {
  if (int status = RefuseStandardOutput(options); status != kExitNormal) return status;
  TakenFiles files;
  if (int status = TakeFiles(options, files); status != kExitNormal) return status;
  PatchSource old = SourceOf(files.oldFile);
  std::string oldName = LastComponent(options.oldPath);
  std::string newName = LastComponent(options.newPath);
  old.name = oldName;
  PatchSource newSource = SourceOf(files.newFile);
  NewFile now{{files.newFile.bytes, static_cast<size_t>(files.newFile.size)}, nullptr, newName, &newSource};
  std::string patch;
  std::string problem = MakePatch(options.format, old, now, options.settings,
                                  {options.output.empty() ? "the patch" : options.output, options.oldPath}, patch);
  if (!problem.empty()) return Refuse(problem);
  return DeliverPatch(options.output, patch);
}
