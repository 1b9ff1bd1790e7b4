// zembrix-diff: compares two files block by block and writes the script that patches one
// into the other, in exactly the form zembrix reads.
#include "diff/diff_run.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "cli/file_problems.h"
#include "diff/diff_problems.h"
#include "host/process.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/script_writer.h"
#include "io/stream_files.h"
#include "text/script_format.h"
#include "text/sentence.h"
#include "text/text_helpers.h"

namespace {

constexpr char kProgram[] = "zembrix-diff";
constexpr char kHeader[] = "; zembrix patch script, made by zembrix-diff";

// Two blocks of this size stay in the processor's cache while the kernel copies into them;
// much larger ones make the copy several times slower.
constexpr size_t kBlock = size_t{64} << 10;

int ShowDiffProblem(const std::string& problem) { return ShowProblem(kProgram, problem); }

// Writes a PATCHBYTE line for every byte where the blocks differ.
int PutBlockDifferences(ScriptWriter& script, uint64_t base, const char* oldBlock, const char* newBlock, size_t length,
                        bool reverse) {
  if (std::memcmp(oldBlock, newBlock, length) == 0) return 0;
  for (size_t i = FirstDifference(oldBlock, newBlock, 0, length); i < length;
       i = FirstDifference(oldBlock, newBlock, i + 1, length)) {
    auto oldByte = static_cast<uint8_t>(oldBlock[i]);
    auto newByte = static_cast<uint8_t>(newBlock[i]);
    if (int error = PutChange(script, static_cast<uint32_t>(base + i), reverse ? newByte : oldByte,
                              reverse ? oldByte : newByte)) {
      return error;
    }
  }
  return 0;
}

struct Inputs {
  InputStream oldFile;
  InputStream newFile;
  ~Inputs() {
    CloseInput(oldFile);
    CloseInput(newFile);
  }
};

// Reads both files block by block and writes a PATCHBYTE line for each byte that differs.
int PutFileDifferences(const DiffOptions& options, Inputs& files, ScriptWriter& script) {
  std::unique_ptr<char[]> oldBlock(new char[kBlock]);
  std::unique_ptr<char[]> newBlock(new char[kBlock]);
  uint64_t offset = 0;
  for (;;) {
    size_t gotOld = 0;
    size_t gotNew = 0;
    int error = ReadBlock(files.oldFile, oldBlock.get(), kBlock, gotOld);
    if (error != 0) return ShowDiffProblem(ReadingFailed(options.oldPath, error));
    error = ReadBlock(files.newFile, newBlock.get(), kBlock, gotNew);
    if (error != 0) return ShowDiffProblem(ReadingFailed(options.newPath, error));
    if (gotOld != gotNew) return ShowDiffProblem(kSizeChanged);
    if (gotOld == 0) break;
    error = PutBlockDifferences(script, offset, oldBlock.get(), newBlock.get(), gotOld, options.reverse);
    if (error != 0) return ShowDiffProblem(WritingScriptFailed(error));
    offset += gotOld;
  }
  if (static_cast<int64_t>(offset) != files.oldFile.size) return ShowDiffProblem(kSizeChanged);
  return kExitNormal;
}

// An output that is one of the inputs would replace it: refused before anything is read.
bool ReplacesAnInput(const DiffOptions& options, const Inputs& files, int& status) {
  for (const auto& [input, path] :
       {std::pair{&files.oldFile, &options.oldPath}, std::pair{&files.newFile, &options.newPath}}) {
    if (options.output.empty() || !NamesFile(options.output, input->identity)) continue;
    status = ShowDiffProblem(WouldReplace("-o", options.output, *path));
    return true;
  }
  return false;
}

// Opens both files, two of the same size that the output does not replace: kExitNormal, or the
// status to end with, the problem shown.
int OpenInputs(const DiffOptions& options, Inputs& files) {
  if (int error = OpenInput(options.oldPath, files.oldFile)) return ShowDiffProblem(CannotRead(options.oldPath, error));
  if (int error = OpenInput(options.newPath, files.newFile)) return ShowDiffProblem(CannotRead(options.newPath, error));
  int status;
  if (ReplacesAnInput(options, files, status)) return status;
  if (files.newFile.size == files.oldFile.size) return kExitNormal;
  return ShowDiffProblem(SizesDiffer(options.oldPath, static_cast<uint64_t>(files.oldFile.size), options.newPath,
                                     static_cast<uint64_t>(files.newFile.size)));
}

// The script's comments before its commands: who made it, and what it turns into what.
std::string ScriptHead(const DiffOptions& options, std::string_view name, uint64_t size) {
  const std::string& from = options.reverse ? options.newPath : options.oldPath;
  const std::string& to = options.reverse ? options.oldPath : options.newPath;
  return std::string(kHeader) + kLineEnd +
         Sentence("; patches %s (%s bytes) from %s into %s", {name, size, CommentSafe(from), CommentSafe(to)}) +
         kLineEnd;
}

// Writes the script of the opened files, which appears only when it is complete.
int WriteScript(const DiffOptions& options, Inputs& files, std::string_view name, uint64_t size) {
  ScriptWriter script;
  if (int error = OpenScript(script, options.output)) return ShowDiffProblem(CannotWrite(options.output, error));
  int error = PutHead(script, ScriptHead(options, name, size), name, size);
  int status = error != 0 ? ShowDiffProblem(WritingScriptFailed(error)) : PutFileDifferences(options, files, script);
  if (status == kExitNormal && (error = EndScript(script)) != 0) status = ShowDiffProblem(WritingScriptFailed(error));
  if (status != kExitNormal) AbandonScript(script);
  return status;
}

}  // namespace

int RunDiff(const DiffOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return ShowDiffProblem(OutputWasClosed());
  Inputs files;
  if (int status = OpenInputs(options, files); status != kExitNormal) return status;
  auto size = static_cast<uint64_t>(files.oldFile.size);
  std::string name = options.nameGiven ? options.name : LastComponent(options.oldPath);
  std::string problem = ScriptProblem(options.oldPath, size, name, options.nameGiven);
  if (!problem.empty()) return ShowDiffProblem(problem);
  // The script is written all the same: the patcher checks no size then.
  if (!HasSizeLine(size)) Console::writeText(Sentence("%s: %s", {kProgram, NoSizeLine(options.oldPath)}));
  return WriteScript(options, files, name, size);
}
