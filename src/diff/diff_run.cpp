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

int Refuse(const std::string& problem) { return ShowProblem(kProgram, problem); }

// Writes a PATCHBYTE line for every byte where the blocks differ.
int PutDifferences(ScriptWriter& script, uint64_t base, const char* a, const char* b, size_t length, bool reverse) {
  if (std::memcmp(a, b, length) == 0) return 0;
  for (size_t i = FirstDifference(a, b, 0, length); i < length; i = FirstDifference(a, b, i + 1, length)) {
    auto oldByte = static_cast<uint8_t>(a[i]);
    auto newByte = static_cast<uint8_t>(b[i]);
    if (int error = PutChange(script, static_cast<uint32_t>(base + i), reverse ? newByte : oldByte,
                              reverse ? oldByte : newByte)) {
      return error;
    }
  }
  return 0;
}

struct Inputs {
  InputStream a;
  InputStream b;
  ~Inputs() {
    CloseInput(a);
    CloseInput(b);
  }
};

int Compare(const DiffOptions& options, Inputs& files, ScriptWriter& script) {
  std::unique_ptr<char[]> a(new char[kBlock]);
  std::unique_ptr<char[]> b(new char[kBlock]);
  uint64_t offset = 0;
  for (;;) {
    size_t gotA = 0;
    size_t gotB = 0;
    int error = ReadBlock(files.a, a.get(), kBlock, gotA);
    if (error != 0) return Refuse(ReadingFailed(options.oldPath, error));
    error = ReadBlock(files.b, b.get(), kBlock, gotB);
    if (error != 0) return Refuse(ReadingFailed(options.newPath, error));
    if (gotA != gotB) return Refuse(kSizeChanged);
    if (gotA == 0) break;
    error = PutDifferences(script, offset, a.get(), b.get(), gotA, options.reverse);
    if (error != 0) return Refuse(WritingScriptFailed(error));
    offset += gotA;
  }
  if (static_cast<int64_t>(offset) != files.a.size) return Refuse(kSizeChanged);
  return kExitNormal;
}

// An output that is one of the inputs would replace it: refused before anything is read.
bool ReplacesAnInput(const DiffOptions& options, const Inputs& files, int& status) {
  for (const auto& [input, path] : {std::pair{&files.a, &options.oldPath}, std::pair{&files.b, &options.newPath}}) {
    if (options.output.empty() || !NamesFile(options.output, input->identity)) continue;
    status = Refuse(WouldReplace("-o", options.output, *path));
    return true;
  }
  return false;
}

}  // namespace

int RunDiff(const DiffOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(OutputWasClosed());
  Inputs files;
  if (int error = OpenInput(options.oldPath, files.a)) return Refuse(CannotRead(options.oldPath, error));
  if (int error = OpenInput(options.newPath, files.b)) return Refuse(CannotRead(options.newPath, error));
  int status;
  if (ReplacesAnInput(options, files, status)) return status;
  auto size = static_cast<uint64_t>(files.a.size);
  if (files.b.size != files.a.size) {
    return Refuse(SizesDiffer(options.oldPath, size, options.newPath, static_cast<uint64_t>(files.b.size)));
  }
  std::string name = options.nameGiven ? options.name : LastComponent(options.oldPath);
  std::string problem = ScriptProblem(options.oldPath, size, name, options.nameGiven);
  if (!problem.empty()) return Refuse(problem);
  // The script is written all the same: the patcher checks no size then.
  if (!HasSizeLine(size)) Console::writeText(Sentence("%s: %s", {kProgram, NoSizeLine(options.oldPath)}));

  ScriptWriter script;
  if (int error = OpenScript(script, options.output)) return Refuse(CannotWrite(options.output, error));
  const std::string& from = options.reverse ? options.newPath : options.oldPath;
  const std::string& to = options.reverse ? options.oldPath : options.newPath;
  std::string head = std::string(kHeader) + kLineEnd;
  head +=
      Sentence("; patches %s (%s bytes) from %s into %s", {name, size, CommentSafe(from), CommentSafe(to)}) + kLineEnd;
  int error = PutHead(script, head, name, size);
  status = error != 0 ? Refuse(WritingScriptFailed(error)) : Compare(options, files, script);
  if (status == kExitNormal && (error = EndScript(script)) != 0) status = Refuse(WritingScriptFailed(error));
  if (status != kExitNormal) AbandonScript(script);
  return status;
}
