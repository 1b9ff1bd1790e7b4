// zembrix-convert: a binary patch to a script, and a script to a binary patch.
#include "convert/convert_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "io/break_key.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/failure.h"
#include "io/file_bytes.h"
#include "io/file_names.h"
#include "io/host_platform.h"
#include "io/opened_file.h"
#include "io/output.h"
#include "io/process.h"
#include "io/script_writer.h"
#include "io/stream_files.h"
#include "patch/patch_run.h"
#include "patch/run_changes.h"
#include "text/crc32.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

constexpr char kProgram[] = "zembrix-convert";
constexpr char kMessageLead[] = "zembrix-convert: ";
constexpr char kFactsLead[] = "zembrix-convert: facts: ";
constexpr char kCannotRead[] = "cannot read ";
constexpr char kCutShort[] = ": it was cut short while it was read";
constexpr char kOutputClosed[] = "standard output was closed when the program started: give -o FILE";
constexpr char kWouldReplace[] = " would replace ";
constexpr char kWhichItReads[] = ", which it reads: give another output file";
constexpr char kCannotWrite[] = "cannot write ";
constexpr char kWritingFailed[] = "writing failed: ";
constexpr char kHeader[] = "; zembrix patch script, made by zembrix-convert from ";
constexpr char kPatches[] = "; patches ";
constexpr char kAsThePatch[] = " bytes) as the patch patches ";
constexpr char kLooksPatched[] = " looks patched already: it holds all ";
constexpr char kBytesThat[] = " bytes that ";
constexpr char kWrites[] = " writes";
constexpr char kWritesNothing[] = " writes no byte of ";
constexpr char kChangesNothing[] = ": the script changes nothing";
constexpr char kOfThe[] = " of the ";
constexpr char kHoldAlready[] = " writes hold that value already in ";
constexpr char kPartly[] = ": it may be partly patched already";
constexpr char kNotSuccessful[] = "the script would not end with \"File patched successfully\": no patch is written";
constexpr char kStopped[] = "the script's run stopped with a failure: no patch is written";
constexpr char kNoChange[] = "the script changes no byte of any file: there is no patch to write";
constexpr char kSeveral[] = " files; name the one to write the patch of with --file: ";
constexpr char kNotChanged[] = "the script changes no byte of ";
constexpr char kReachesUpTo[] = " patch reaches offsets up to ";
constexpr char kTheScriptChanges[] = ": the script changes ";
constexpr char kAtOffset[] = " at offset ";
constexpr char kKeepsTheSize[] = " keeps the size of ";
constexpr char kScriptToo[] =
    ": without --apply it becomes the script that changes the file in place, its old bytes checked, which "
    "zembrix-diff --reverse can undo";
constexpr char kStandardInput[] =
    "the script changes standard input (an empty FILENAME): a patch is made of a file the script names, not of "
    "standard input";
constexpr char kBinaryToTerminal[] =
    "the patch is binary and standard output is a terminal: give -o FILE, or send standard output elsewhere";

int Refuse(const std::string& problem) { return ShowProblem(kProgram, problem); }

void Note(const std::string& note) { ShowNote(kProgram, note); }

void ShowFacts(const std::string& facts) { Console::writeText(kFactsLead + facts); }

// The facts as JSON for a program that shows them (the page): what the patch names and what the
// file is. Null where the patch did not tell.
std::string FactsLine(std::span<const uint8_t> patch, const PatchFacts& facts, uint64_t size) {
  const PatchFormatRow* format = FormatOfPatch(patch);
  auto crc = [](bool known, uint32_t value) { return known ? "\"" + CrcText(value) + "\"" : std::string("null"); };
  auto file = [&](bool known, uint64_t bytes, bool crcKnown, uint32_t value) {
    if (!known) return std::string("null");
    return "{\"size\":" + std::to_string(bytes) + ",\"crc\":" + crc(crcKnown, value) + "}";
  };
  return std::string("{\"format\":") + (format == nullptr ? "null" : "\"" + std::string(format->name) + "\"") +
         ",\"patchCrc\":" + crc(facts.sealed, facts.ownCrc) +
         ",\"source\":" + file(facts.named, facts.sourceSize, true, facts.sourceCrc) +
         ",\"target\":" + file(facts.named, facts.targetSize, true, facts.targetCrc) +
         ",\"file\":" + file(true, size, facts.fileCrcRead, facts.fileCrc) +
         ",\"backwards\":" + (facts.backwards ? "true" : "false") + ",\"header\":null}";
}

// The whole file as the patch formats read it: its pages given back as a pass leaves them.
PatchSource SourceOf(WholeFile& file) {
  PatchSource source;
  source.bytes = {file.bytes, static_cast<size_t>(file.size)};
  source.host = &file;
  source.passed = [](void* host, uint64_t offset, uint64_t length) {
    ForgetPages(*static_cast<WholeFile*>(host), offset, length);
  };
  source.inOrder = [](void* host, bool inOrder) { ReadInOrder(*static_cast<WholeFile*>(host), inOrder); };
  return source;
}

// An output that is one of the inputs would replace it: refused before anything is written.
bool Replaces(const std::string& option, const std::string& output, const FileIdentity& input, const std::string& name,
              int& status) {
  if (output.empty() || !NamesFile(output, input)) return false;
  status = Refuse(option + " " + output + kWouldReplace + name + kWhichItReads);
  return true;
}

bool Replaces(const ConvertOptions& options, const FileIdentity& input, const std::string& name, int& status) {
  return Replaces("-o", options.output, input, name, status);
}

// The script's comments: where it comes from, and what the patch showed of its file.
std::string Comments(const ConvertOptions& options, const PatchFacts& facts, const std::string& name, uint64_t size) {
  const PatchFormatRow& format = FormatRow(facts.format);
  std::string head = kHeader + CommentSafe(options.patchPath) + " (" + format.name + ")" + kLineEnd;
  head += kPatches + name + " (" + std::to_string(size) + kAsThePatch + CommentSafe(options.filePath) + kLineEnd;
  return head + format.describe(facts, CommentSafe(options.filePath));
}

// The script, whole or not at all.
int DeliverScript(const ConvertOptions& options, const PatchFacts& facts, const std::string& name, uint64_t size,
                  const std::vector<ByteChange>& changes) {
  ScriptWriter script;
  if (int error = OpenScript(script, options.output)) {
    return Refuse(kCannotWrite + options.output + ": " + StreamError(error));
  }
  int error = PutHead(script, Comments(options, facts, name, size), name, size);
  for (size_t i = 0; error == 0 && i < changes.size(); ++i) {
    error = PutChange(script, changes[i].offset, changes[i].before, changes[i].now);
  }
  if (error == 0) error = EndScript(script);
  if (error == 0) return kExitNormal;
  AbandonScript(script);
  return Refuse(kWritingFailed + StreamError(error));
}

// The patch, whole or not at all.
int DeliverPatch(const std::string& path, const std::string& bytes) {
  OutputStream out;
  if (int error = OpenOutput(path, out)) return Refuse(kCannotWrite + path + ": " + StreamError(error));
  int error = PutOutput(out, bytes);
  if (error == 0) error = CommitOutput(out);
  if (error == 0) return kExitNormal;
  AbandonOutput(out);
  return Refuse(kWritingFailed + StreamError(error));
}

// A file taken whole, let go when done with.
struct Taken {
  WholeFile whole;
  ~Taken() { ReleaseWholeFile(whole); }
};

bool Take(const InputStream& in, const std::string& name, Taken& taken) {
  return TakeWholeFile(in.descriptor, static_cast<uint64_t>(in.size), taken.whole,
                       kMessageLead + (kCannotRead + name) + kCutShort);
}

// PATCH and FILE, open, each closed when done with.
struct Inputs {
  InputStream patch;
  InputStream file;
  ~Inputs() {
    CloseInput(patch);
    CloseInput(file);
  }
};

// What a patch that checks nothing of its file (IPS) shows of it: all its bytes there already,
// or more than half of them.
int TellUnchecked(const ConvertOptions& options, const PatchFacts& facts) {
  if (facts.written == 0) {
    Note(options.patchPath + kWritesNothing + options.filePath + kChangesNothing);
  } else if (facts.held == facts.written) {
    return Refuse(options.filePath + kLooksPatched + std::to_string(facts.written) + kBytesThat + options.patchPath +
                  kWrites);
  } else if (facts.held > facts.written / 2) {
    Note(std::to_string(facts.held) + kOfThe + std::to_string(facts.written) + kBytesThat + options.patchPath +
         kHoldAlready + options.filePath + kPartly);
  }
  return kExitNormal;
}

}  // namespace

namespace {

// PATCH and FILE opened, and PATCH taken whole, where neither is the output (`option` names it):
// false with the status to end with otherwise.
bool OpenBoth(const ConvertOptions& options, const std::string& option, const std::string& output, Inputs& in,
              Taken& patch, int& status) {
  if (int error = OpenInput(options.patchPath, in.patch)) {
    status = Refuse(kCannotRead + options.patchPath + ": " + StreamError(error));
    return false;
  }
  if (int error = OpenInput(options.filePath, in.file)) {
    status = Refuse(kCannotRead + options.filePath + ": " + StreamError(error));
    return false;
  }
  if (Replaces(option, output, in.patch.identity, options.patchPath, status) ||
      Replaces(option, output, in.file.identity, options.filePath, status)) {
    return false;
  }
  if (!Take(in.patch, options.patchPath, patch)) {
    status = Refuse(kCannotRead + options.patchPath + ": " + StreamError(errno));
    return false;
  }
  return true;
}

std::span<const uint8_t> BytesOf(const Taken& taken) {
  return {taken.whole.bytes, static_cast<size_t>(taken.whole.size)};
}

}  // namespace

int ConvertToScript(const ConvertOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(kOutputClosed);
  Inputs in;
  Taken patch;
  Taken file;
  int status;
  if (!OpenBoth(options, "-o", options.output, in, patch, status)) return status;
  std::span<const uint8_t> bytes = BytesOf(patch);
  auto size = static_cast<uint64_t>(in.file.size);
  PatchFacts facts;
  std::vector<ByteChange> changes;
  // What is no patch is told by its first bytes.
  if (FormatOfPatch(bytes) == nullptr) {
    if (options.facts) ShowFacts(FactsLine(bytes, facts, size));
    return Refuse(ApplyPatch(bytes, {}, {options.patchPath, options.filePath}, facts, changes));
  }
  std::string name = options.nameGiven ? options.name : LastComponent(options.filePath);
  std::string problem = ScriptProblem(options.filePath, size, name, options.nameGiven);
  if (problem.empty() && !Take(in.file, options.filePath, file)) {
    problem = kCannotRead + options.filePath + ": " + StreamError(errno);
  }
  if (!problem.empty()) return Refuse(problem);
  problem = ApplyPatch(bytes, SourceOf(file.whole), {options.patchPath, options.filePath}, facts, changes);
  if (options.facts) ShowFacts(FactsLine(bytes, facts, size));
  if (!problem.empty()) return Refuse(problem);
  if (facts.writesCounted && (status = TellUnchecked(options, facts)) != kExitNormal) return status;
  if (!HasSizeLine(size)) Note(options.filePath + kNoSizeLine);
  return DeliverScript(options, facts, name, size, changes);
}

int ApplyToFile(const ConvertOptions& options) {
  Inputs in;
  Taken patch;
  Taken file;
  int status = kExitNormal;
  if (!OpenBoth(options, "--apply", options.newPath, in, patch, status)) return status;
  std::span<const uint8_t> bytes = BytesOf(patch);
  auto size = static_cast<uint64_t>(in.file.size);
  PatchFacts facts;
  std::vector<ByteChange> none;
  if (FormatOfPatch(bytes) == nullptr) {
    if (options.facts) ShowFacts(FactsLine(bytes, facts, size));
    return Refuse(ApplyPatch(bytes, {}, {options.patchPath, options.filePath}, facts, none));
  }
  if (!Take(in.file, options.filePath, file)) return Refuse(kCannotRead + options.filePath + ": " + StreamError(errno));
  OutputStream out;
  if (int error = OpenOutput(options.newPath, out)) {
    return Refuse(kCannotWrite + options.newPath + ": " + StreamError(error));
  }
  std::string problem = MakeFile(bytes, SourceOf(file.whole), {options.patchPath, options.filePath}, facts, out);
  if (options.facts) ShowFacts(FactsLine(bytes, facts, size));
  if (problem.empty() && facts.writesCounted && facts.madeSize == size) status = TellUnchecked(options, facts);
  if (!problem.empty() || status != kExitNormal) {
    AbandonOutput(out);
    return problem.empty() ? status : Refuse(problem);
  }
  if (int error = CommitOutput(out)) {
    AbandonOutput(out);
    return Refuse(kWritingFailed + StreamError(error));
  }
  // A patch that keeps the size can be a script too, which is checked byte by byte and undone.
  if (facts.madeSize == size) Note(options.patchPath + kKeepsTheSize + options.filePath + kScriptToo);
  return kExitNormal;
}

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
  if (status != kExitBreak) Console::writeText(std::string(kMessageLead) + kStopped);
  std::exit(status == kExitBreak ? status : kExitProblem);
}

// The files whose bytes the run changes, in the order of their first write.
std::vector<uint32_t> Changed(const RunChanges& changes) {
  std::vector<uint32_t> changed;
  EachChange(changes, [&](uint32_t file, uint32_t, uint8_t, uint8_t) {
    if (changed.empty() || changed.back() != file) changed.push_back(file);
  });
  return changed;
}

// Which changed file the patch is for: the one, or the one --file names.
int Choose(const ConvertOptions& options, const RunChanges& changes, uint32_t& chosen) {
  std::vector<uint32_t> changed = Changed(changes);
  if (options.fileGiven) {
    OpenedFile named;
    if (OpenNamed(Text::of(options.file), OpenFor::reading, named) != kNoFailure) {
      return Refuse(kCannotRead + options.file);
    }
    CloseOpened(named);
    for (uint32_t file : changed) {
      if (changes.files[file].identity != named.identity) continue;
      chosen = file;
      return kExitNormal;
    }
    return Refuse(kNotChanged + options.file);
  }
  if (changed.empty()) return Refuse(kNoChange);
  if (changed.size() == 1) {
    chosen = changed.front();
    return kExitNormal;
  }
  std::string names;
  for (uint32_t file : changed) names += (names.empty() ? "" : ", ") + std::string(changes.files[file].name.view());
  return Refuse("the script changes " + std::to_string(changed.size()) + kSeveral + names);
}

// The output may be neither the script nor a file the run opened.
bool ReplacesAnInput(const ConvertOptions& options, const RunWatch* watch, int& status) {
  if (watch == nullptr) {
    OpenedFile script;
    if (OpenNamed(Text::of(kScriptName), OpenFor::reading, script) != kNoFailure) return false;
    CloseOpened(script);
    return Replaces(options, script.identity, kScriptName, status);
  }
  for (const auto& [identity, name] : watch->opened) {
    if (Replaces(options, identity, std::string(name.view()), status)) return true;
  }
  return false;
}

}  // namespace

int ConvertToPatch(const ConvertOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Refuse(kOutputClosed);
  if (options.output.empty() && IsTerminal(kReportDescriptor)) return Refuse(kBinaryToTerminal);
  int status;
  if (ReplacesAnInput(options, nullptr, status)) return status;
  StartHost();
  SendReportToConsole();
  SetEndHook(EndAfterFailure);
  RunWatch watch;
  RunHooks hooks = HooksFor(watch);
  PatchRun run;
  run.hooks = &hooks;
  RunPatch(run);
  checkBreak();
  SetEndHook(nullptr);
  if (watch.scriptMissing || run.errorCount != 0) return Refuse(kNotSuccessful);
  SortWrites(watch.changes);
  uint32_t chosen = 0;
  if ((status = Choose(options, watch.changes, chosen)) != kExitNormal) return status;
  if (ReplacesAnInput(options, &watch, status)) return status;
  const Text& changedName = watch.changes.files[chosen].name;
  // A patch is made by reading the file again, by the name the script gave it.
  if (UsableName(changedName).empty()) return Refuse(kStandardInput);
  std::vector<ByteChange> changes;
  EachChange(watch.changes, [&](uint32_t file, uint32_t offset, uint8_t before, uint8_t now) {
    if (file == chosen) changes.push_back({offset, before, now});
  });
  std::string name(changedName.view());
  const PatchFormatRow& format = FormatRow(options.format);
  if (changes.back().offset > format.lastOffset) {
    return Refuse(std::string("an ") + format.name + kReachesUpTo +
                  std::string(HexText(static_cast<uint32_t>(format.lastOffset)).view()) + kTheScriptChanges + name +
                  kAtOffset + std::string(HexText(changes.back().offset).view()));
  }
  OpenedFile opened;
  WholeFile file;
  if (OpenNamed(changedName, OpenFor::reading, opened) != kNoFailure ||
      !TakeWholeFile(opened.descriptor, opened.size, file, kMessageLead + (kCannotRead + name) + kCutShort)) {
    CloseOpened(opened);
    return Refuse(kCannotRead + name);
  }
  CloseOpened(opened);
  // The file was read by the run: a byte that is no longer where it was means it changed since.
  if (!changes.empty() && changes.back().offset >= file.size) {
    ReleaseWholeFile(file);
    return Refuse(kCannotRead + name);
  }
  // A format that names its files names it as it is on disk.
  HostPath path;
  std::string onDisk = ResolveName(changedName, path) == kNoFailure ? LastComponent(path.bytes) : name;
  PatchSource source = SourceOf(file);
  source.name = onDisk;
  std::string patch = WritePatch(options.format, source, changes);
  ReleaseWholeFile(file);
  return DeliverPatch(options.output, patch);
}
