// zembrix-convert: a binary patch to a script, and a script to a binary patch.
#include "convert/convert_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "convert/patch_writer.h"
#include "io/break_key.h"
#include "io/failure.h"
#include "io/host_platform.h"
#include "io/opened_file.h"
#include "io/output.h"
#include "io/process.h"
#include "io/stream_files.h"
#include "patch/patch_run.h"
#include "text/crc32.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

constexpr char kMessageLead[] = "zembrix-convert: ";
constexpr char kCannotRead[] = "cannot read ";
constexpr char kCannotWrite[] = "cannot write ";
constexpr char kWritingFailed[] = "writing failed: ";
constexpr char kTooLarge[] = " is 4 GiB or more: PATCHBYTE offsets end below 4 GiB";
constexpr char kNoSizeLine[] = " is 2 GiB or more: no FILESIZE line can name its size, so the script has none";
constexpr char kNameRefused[] = "' cannot be used: ";
constexpr char kGiveAnotherName[] = "; give another with --name";
constexpr char kHeader[] = "; zembrix patch script, made by zembrix-convert from ";
constexpr char kIpsUnchecked[] =
    "; nothing in an IPS patch shows which file it is for: zembrix-check shows whether the old bytes match";
constexpr char kIsFor[] = " patch is for this file: ";
constexpr char kBytesWithCrc[] = " bytes with CRC-32 ";
constexpr char kMakes[] = "; the UPS patch makes this file (";
constexpr char kBackwards[] =
    "), so it was applied backwards: the script turns it back into the file the patch was made from";
constexpr char kMetadata[] = " bytes of metadata, which this script does not keep";
constexpr char kNotSuccessful[] = "the script would not end with \"File patched successfully\": no patch is written";
constexpr char kStopped[] = "the script's run stopped with a failure: no patch is written";
constexpr char kNoChange[] = "the script changes no byte of any file: there is no patch to write";
constexpr char kSeveral[] = " files; name the one to write the patch of with --file: ";
constexpr char kNotChanged[] = "the script changes no byte of ";
constexpr char kPastIps[] = "an IPS patch reaches offsets up to FFFFFF: the script changes ";
constexpr char kAtOffset[] = " at offset ";
constexpr char kBinaryToTerminal[] =
    "the patch is binary and standard output is a terminal: give -o FILE, or send standard output elsewhere";

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

int Failure(const std::string& problem) {
  ShowError(kMessageLead + problem);
  return kConvertFailed;
}

// The script's head: where it comes from, and what the patch showed of its file.
std::string Head(const ConvertOptions& options, const PatchFacts& facts, const std::string& name, uint64_t size) {
  std::string format = FormatName(facts.format);
  std::string head = kHeader + CommentSafe(options.patchPath) + " (" + format + ")" + kLineEnd;
  head += "; patches " + name + " (" + std::to_string(size) + " bytes) as the patch patches " +
          CommentSafe(options.filePath) + kLineEnd;
  std::string file = std::to_string(facts.expectedSize) + kBytesWithCrc + CrcText(facts.expectedCrc);
  if (facts.format == PatchFormat::ips) {
    head += std::string(kIpsUnchecked) + kLineEnd;
  } else if (facts.backwards) {
    head += kMakes + file + kBackwards + kLineEnd;
  } else {
    head += "; the " + format + kIsFor + file + kLineEnd;
  }
  if (facts.metadata > 0) head += "; the BPS patch carries " + std::to_string(facts.metadata) + kMetadata + kLineEnd;
  head += CommandLine(kFilenameKeyword, name);
  if (size < kTwoGiB) head += CommandLine(kFilesizeKeyword, LongToText(static_cast<int32_t>(size)).view());
  return head;
}

// One PATCHBYTE line for every byte the patch changes, and the count after them.
void AppendChanges(std::string& script, const std::vector<ByteChange>& changes) {
  for (const ByteChange& c : changes) {
    char line[kPatchbyteLineMax];
    script.append(line, PutPatchbyteLine(line, c.offset, c.before, c.now));
  }
  script += "; " + std::to_string(changes.size()) + " byte(s) changed" + kLineEnd;
}

// The output, whole or not at all.
int Deliver(const std::string& path, const std::string& bytes) {
  OutputStream out;
  if (int error = OpenOutput(path, out)) return Failure(kCannotWrite + path + ": " + StreamError(error));
  int error = Put(out, bytes);
  if (error == 0) error = CommitOutput(out);
  if (error == 0) return kConvertOk;
  AbandonOutput(out);
  return Failure(kWritingFailed + StreamError(error));
}

}  // namespace

int ConvertToScript(const ConvertOptions& options) {
  std::string patch;
  if (int error = ReadWhole(options.patchPath, patch)) {
    return Failure(kCannotRead + options.patchPath + ": " + StreamError(error));
  }
  InputStream in;
  if (int error = OpenInput(options.filePath, in)) {
    return Failure(kCannotRead + options.filePath + ": " + StreamError(error));
  }
  uint64_t size = static_cast<uint64_t>(in.size);
  std::string name = options.nameGiven ? options.name : LastComponent(options.filePath);
  std::string problem = size >= kFourGiB ? options.filePath + kTooLarge : "";
  if (problem.empty() && !(problem = NameProblem(name, options.nameGiven)).empty()) {
    problem = "the name '" + CommentSafe(name) + kNameRefused + problem + (options.nameGiven ? "" : kGiveAnotherName);
  }
  WholeFile file;
  if (problem.empty() && !TakeWholeFile(in.descriptor, size, file)) {
    problem = kCannotRead + options.filePath + ": " + StreamError(errno);
  }
  CloseInput(in);
  if (!problem.empty()) return Failure(problem);
  PatchFacts facts;
  std::vector<ByteChange> changes;
  problem = ApplyPatch(patch, file, {options.patchPath, options.filePath}, facts, changes);
  ReleaseWholeFile(file);
  if (!problem.empty()) return Failure(problem);
  if (size >= kTwoGiB) ShowError(kMessageLead + options.filePath + kNoSizeLine);
  // The script grows with the changes only, as the patch does.
  std::string script = Head(options, facts, name, size);
  AppendChanges(script, changes);
  return Deliver(options.output, script);
}

namespace {

// The bytes the run would change, per file: the name it was first opened by, and per offset
// the byte it held before the run and the byte it would hold after.
struct ChangedFile {
  Text name;
  std::map<uint32_t, std::pair<unsigned char, unsigned char>> bytes;
};

struct Watch {
  Text targetName;
  std::map<std::pair<uint64_t, uint64_t>, ChangedFile> files;
  // The files in the order of their first write, as the messages name them.
  std::vector<std::pair<uint64_t, uint64_t>> order;
  bool scriptMissing = false;
};

RunHooks HooksFor(Watch& watch) {
  RunHooks hooks;
  hooks.context = &watch;
  hooks.scriptMissing = [](void* context, PatchRun&) { static_cast<Watch*>(context)->scriptMissing = true; };
  hooks.targetOpened = [](void* context, PatchRun&, const Text& name) {
    static_cast<Watch*>(context)->targetName = name;
  };
  hooks.byteWritten = [](void* context, PatchRun& run, uint32_t offset, uint8_t before, uint8_t now) {
    Watch& watch = *static_cast<Watch*>(context);
    // A write to a device that keeps nothing changes no file.
    if (!run.target.keepsWrites()) return;
    const FileIdentity& identity = run.target.file();
    auto [file, added] = watch.files.try_emplace({identity.device, identity.inode});
    if (added) {
      file->second.name = watch.targetName;
      watch.order.push_back(file->first);
    }
    auto [byte, first] = file->second.bytes.try_emplace(offset, before, now);
    if (!first) byte->second.second = now;
  };
  return hooks;
}

// A failure stop reports on the console, since standard output may carry the patch, and ends
// the program as a problem with the files.
void EndAfterFailure(int status) {
  if (status != kExitBreak) ShowError(std::string(kMessageLead) + kStopped);
  std::exit(status == kExitBreak ? status : kConvertFailed);
}

std::vector<std::pair<uint64_t, uint64_t>> Changed(const Watch& watch) {
  std::vector<std::pair<uint64_t, uint64_t>> changed;
  for (const auto& identity : watch.order) {
    for (const auto& [offset, byte] : watch.files.at(identity).bytes) {
      if (byte.first != byte.second) {
        changed.push_back(identity);
        break;
      }
    }
  }
  return changed;
}

// Which changed file the patch is for: the one, or the one --file names.
int Choose(const ConvertOptions& options, const Watch& watch, std::pair<uint64_t, uint64_t>& chosen) {
  std::vector<std::pair<uint64_t, uint64_t>> changed = Changed(watch);
  if (options.fileGiven) {
    OpenedFile named;
    if (OpenNamed(Text::of(options.file), OpenFor::reading, named) != kNoFailure) {
      return Failure(kCannotRead + options.file);
    }
    CloseOpened(named);
    chosen = {named.identity.device, named.identity.inode};
    if (std::find(changed.begin(), changed.end(), chosen) != changed.end()) return kConvertOk;
    return Failure(kNotChanged + options.file);
  }
  if (changed.empty()) return Failure(kNoChange);
  if (changed.size() == 1) {
    chosen = changed.front();
    return kConvertOk;
  }
  std::string names;
  for (const auto& identity : changed) {
    names += (names.empty() ? "" : ", ") + std::string(watch.files.at(identity).name.view());
  }
  return Failure("the script changes " + std::to_string(changed.size()) + kSeveral + names);
}

}  // namespace

int ConvertToPatch(const ConvertOptions& options) {
  if (options.output.empty() && IsTerminal(kReportDescriptor)) return Failure(kBinaryToTerminal);
  StartHost();
  SendReportToConsole();
  SetEndHook(EndAfterFailure);
  Watch watch;
  RunHooks hooks = HooksFor(watch);
  PatchRun run;
  run.hooks = &hooks;
  RunPatch(run);
  checkBreak();
  SetEndHook(nullptr);
  if (watch.scriptMissing || run.errorCount != 0) return Failure(kNotSuccessful);
  std::pair<uint64_t, uint64_t> chosen;
  if (int status = Choose(options, watch, chosen)) return status;
  const ChangedFile& changed = watch.files.at(chosen);
  std::vector<ByteChange> changes;
  for (const auto& [offset, byte] : changed.bytes) {
    if (byte.first != byte.second) changes.push_back({offset, byte.first, byte.second});
  }
  if (options.format == PatchFormat::ips && changes.back().offset > kIpsLastOffset) {
    return Failure(kPastIps + std::string(changed.name.view()) + kAtOffset +
                   std::string(HexText(changes.back().offset).view()));
  }
  OpenedFile opened;
  WholeFile file;
  if (OpenNamed(changed.name, OpenFor::reading, opened) != kNoFailure ||
      !TakeWholeFile(opened.descriptor, opened.size, file)) {
    CloseOpened(opened);
    return Failure(kCannotRead + std::string(changed.name.view()));
  }
  CloseOpened(opened);
  // The file was read by the run: a byte that is no longer where it was means it changed since.
  if (!changes.empty() && changes.back().offset >= file.size) {
    ReleaseWholeFile(file);
    return Failure(kCannotRead + std::string(changed.name.view()));
  }
  std::string patch = WritePatch(options.format, file, changes);
  ReleaseWholeFile(file);
  return Deliver(options.output, patch);
}
