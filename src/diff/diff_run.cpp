// zembrix-diff: compares two files block by block and writes the script that patches one
// into the other, in exactly the form zembrix reads.
#include "diff/diff_run.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "io/console.h"
#include "io/exit_status.h"
#include "io/process.h"
#include "io/stream_files.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

constexpr char kMessageLead[] = "zembrix-diff: ";
constexpr char kCannotRead[] = "cannot read ";
constexpr char kCannotWrite[] = "cannot write ";
constexpr char kReadingFailed[] = " failed: ";
constexpr char kWritingFailed[] = "writing the script failed: ";
constexpr char kSizeChanged[] = "the files changed size while they were read";
constexpr char kSizesDiffer[] = " bytes: a patch script cannot change the size of a file";
constexpr char kTooLarge[] = " is 4 GiB or more: PATCHBYTE offsets end below 4 GiB";
constexpr char kNoSizeLine[] = " is 2 GiB or more: no FILESIZE line can name its size, so the script has none";
constexpr char kNameRefused[] = "' cannot be used: ";
constexpr char kGiveAnotherName[] = "; give another with --name";
constexpr char kHeader[] = "; zembrix patch script, made by zembrix-diff";
constexpr char kOutputClosed[] = "standard output was closed when the program started: give -o FILE";
constexpr char kWouldReplace[] = " would replace ";
constexpr char kWhichItReads[] = ", which it reads: give another output file";

// Two blocks of this size stay in the processor's cache while the kernel copies into them;
// much larger ones make the copy several times slower.
constexpr size_t kBlock = size_t{64} << 10;
constexpr int64_t kTwoGiB = int64_t{1} << 31;
constexpr int64_t kFourGiB = int64_t{1} << 32;

int Failure(const std::string& problem) {
  Console::writeText(kMessageLead + problem);
  return kExitProblem;
}

int PutPatch(OutputStream& out, uint64_t offset, unsigned char from, unsigned char to) {
  char line[kPatchbyteLineMax];
  return Put(out, {line, PutPatchbyteLine(line, static_cast<uint32_t>(offset), from, to)});
}

// Writes a PATCHBYTE line for every byte where the blocks differ, and counts them.
int PutDifferences(OutputStream& out, uint64_t base, const char* a, const char* b, size_t length, bool reverse,
                   uint64_t& count) {
  if (std::memcmp(a, b, length) == 0) return 0;
  for (size_t i = FirstDifference(a, b, 0, length); i < length; i = FirstDifference(a, b, i + 1, length)) {
    unsigned char oldByte = static_cast<unsigned char>(a[i]);
    unsigned char newByte = static_cast<unsigned char>(b[i]);
    if (int error = PutPatch(out, base + i, reverse ? newByte : oldByte, reverse ? oldByte : newByte)) return error;
    ++count;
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

int Compare(const DiffOptions& options, Inputs& files, OutputStream& out, uint64_t& differences) {
  std::unique_ptr<char[]> a(new char[kBlock]);
  std::unique_ptr<char[]> b(new char[kBlock]);
  uint64_t offset = 0;
  for (;;) {
    size_t gotA = 0;
    size_t gotB = 0;
    int error = ReadBlock(files.a, a.get(), kBlock, gotA);
    if (error != 0) return Failure("reading " + options.oldPath + kReadingFailed + StreamError(error));
    error = ReadBlock(files.b, b.get(), kBlock, gotB);
    if (error != 0) return Failure("reading " + options.newPath + kReadingFailed + StreamError(error));
    if (gotA != gotB) return Failure(kSizeChanged);
    if (gotA == 0) break;
    error = PutDifferences(out, offset, a.get(), b.get(), gotA, options.reverse, differences);
    if (error != 0) return Failure(kWritingFailed + StreamError(error));
    offset += gotA;
  }
  if (static_cast<int64_t>(offset) != files.a.size) return Failure(kSizeChanged);
  return kExitNormal;
}

}  // namespace

int RunDiff(const DiffOptions& options) {
  if (options.output.empty() && StandardOutputWasClosed()) return Failure(kOutputClosed);
  Inputs files;
  if (int error = OpenInput(options.oldPath, files.a)) {
    return Failure(kCannotRead + options.oldPath + ": " + StreamError(error));
  }
  if (int error = OpenInput(options.newPath, files.b)) {
    return Failure(kCannotRead + options.newPath + ": " + StreamError(error));
  }
  // An output that is one of the inputs would replace it: refused before anything is read.
  for (const auto& [input, path] : {std::pair{&files.a, &options.oldPath}, std::pair{&files.b, &options.newPath}}) {
    if (!options.output.empty() && NamesFile(options.output, input->identity)) {
      return Failure("-o " + options.output + kWouldReplace + *path + kWhichItReads);
    }
  }
  int64_t size = files.a.size;
  if (files.b.size != size) {
    return Failure(options.oldPath + " is " + std::to_string(size) + " bytes and " + options.newPath + " is " +
                   std::to_string(files.b.size) + kSizesDiffer);
  }
  if (size >= kFourGiB) {
    return Failure(options.oldPath + kTooLarge);
  }
  std::string name = options.nameGiven ? options.name : LastComponent(options.oldPath);
  std::string problem = NameProblem(name, options.nameGiven);
  if (!problem.empty()) {
    return Failure("the name '" + CommentSafe(name) + kNameRefused + problem +
                   (options.nameGiven ? "" : kGiveAnotherName));
  }
  bool sizeLine = size < kTwoGiB;
  if (!sizeLine) {
    Console::writeText(kMessageLead + options.oldPath + kNoSizeLine);
  }

  OutputStream out;
  if (int error = OpenOutput(options.output, out)) {
    return Failure(kCannotWrite + options.output + ": " + StreamError(error));
  }
  const std::string& from = options.reverse ? options.newPath : options.oldPath;
  const std::string& to = options.reverse ? options.oldPath : options.newPath;
  std::string head = std::string(kHeader) + kLineEnd;
  head += "; patches " + name + " (" + std::to_string(size) + " bytes) from " + CommentSafe(from) + " into " +
          CommentSafe(to) + kLineEnd;
  head += CommandLine(kFilenameKeyword, name);
  if (sizeLine) head += CommandLine(kFilesizeKeyword, LongToText(static_cast<int32_t>(size)).view());
  uint64_t differences = 0;
  int error = Put(out, head);
  int status = error != 0 ? Failure(kWritingFailed + StreamError(error)) : Compare(options, files, out, differences);
  if (status == kExitNormal) {
    error = Put(out, "; " + std::to_string(differences) + " byte(s) changed" + kLineEnd);
    if (error == 0) error = CommitOutput(out);
    if (error != 0) status = Failure(kWritingFailed + StreamError(error));
  }
  if (status != kExitNormal) AbandonOutput(out);
  return status;
}
