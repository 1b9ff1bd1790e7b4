// zembrix-diff: compares two files block by block and writes the script that patches one
// into the other, in exactly the form zembrix reads.
#include "diff/diff_run.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "io/file_names.h"
#include "io/script_reader.h"
#include "io/stream_files.h"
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
constexpr char kEmptyName[] = "an empty name would patch standard input";
constexpr char kLongerThan[] = "it is longer than ";
constexpr char kOnlyTheFirst[] = " bytes, and the patcher uses only the first ";
constexpr char kNameUnwritable[] =
    "it holds a carriage return, line feed, NUL or Ctrl-Z, which a script line cannot carry";
constexpr char kDriveName[] = "it begins with a letter and ':', which the patcher reads as a drive";
constexpr char kBackslashName[] = "it holds '\\', which the patcher reads as a directory separator";
constexpr char kHeader[] = "; zembrix patch script, made by zembrix-diff";

// Two blocks of this size stay in the processor's cache while the kernel copies into them;
// much larger ones make the copy several times slower.
constexpr size_t kBlock = size_t{64} << 10;
constexpr int64_t kTwoGiB = int64_t{1} << 31;
constexpr int64_t kFourGiB = int64_t{1} << 32;
constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed, '\0'};

int Failure(const std::string& problem) {
  ShowError(kMessageLead + problem);
  return kDiffFailed;
}

// The bytes that would end a script line or the script itself.
bool EndsALine(char c) { return c == kCarriageReturn || c == kLineFeed || c == '\0' || c == kCtrlZ; }

std::string LastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why the patcher could not use `name`, or empty. A name taken from OLD's file name must also
// be one component as the patcher reads it; a name the user gave may hold "\\" on purpose.
std::string NameProblem(const std::string& name, bool given) {
  if (name.empty()) return kEmptyName;
  if (!given && NamesADrive(name)) return kDriveName;
  if (!given && name.find('\\') != std::string::npos) return kBackslashName;
  if (name.size() > static_cast<size_t>(kNameLimit)) {
    std::string limit = std::to_string(kNameLimit);
    return kLongerThan + limit + kOnlyTheFirst + limit;
  }
  for (char c : name) {
    if (EndsALine(c)) return kNameUnwritable;
  }
  return {};
}

// A path shown in a comment line: bytes that would end the line or the script become '?'.
std::string CommentSafe(std::string text) {
  for (char& c : text) {
    if (EndsALine(c)) c = '?';
  }
  return text;
}

void PutPatch(OutputStream& out, uint64_t offset, unsigned char from, unsigned char to) {
  std::string line = "PATCHBYTE=";
  line += HexText(static_cast<uint32_t>(offset)).view();
  line += " CHANGE ";
  line += HexText(from, 2).view();
  line += " TO ";
  line += HexText(to, 2).view();
  line += kLineEnd;
  Put(out, line);
}

// The first index from `at` on where the blocks differ, or `length`; eight bytes at a time.
size_t FirstDifference(const char* a, const char* b, size_t at, size_t length) {
  for (; at + 8 <= length; at += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) return at + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
  }
  while (at < length && a[at] == b[at]) ++at;
  return at;
}

// Writes a PATCHBYTE line for every byte where the blocks differ; returns how many.
uint64_t PutDifferences(OutputStream& out, uint64_t base, const char* a, const char* b, size_t length, bool reverse) {
  if (std::memcmp(a, b, length) == 0) return 0;
  uint64_t count = 0;
  for (size_t i = FirstDifference(a, b, 0, length); i < length; i = FirstDifference(a, b, i + 1, length)) {
    unsigned char oldByte = static_cast<unsigned char>(a[i]);
    unsigned char newByte = static_cast<unsigned char>(b[i]);
    PutPatch(out, base + i, reverse ? newByte : oldByte, reverse ? oldByte : newByte);
    ++count;
  }
  return count;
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
  std::string why;
  for (;;) {
    long gotA = ReadBlock(files.a, a.get(), kBlock, why);
    if (gotA < 0) return Failure("reading " + options.oldPath + kReadingFailed + why);
    long gotB = ReadBlock(files.b, b.get(), kBlock, why);
    if (gotB < 0) return Failure("reading " + options.newPath + kReadingFailed + why);
    if (gotA != gotB) return Failure(kSizeChanged);
    if (gotA == 0) break;
    differences += PutDifferences(out, offset, a.get(), b.get(), static_cast<size_t>(gotA), options.reverse);
    if (out.failed) return Failure(kWritingFailed + out.why);
    offset += static_cast<uint64_t>(gotA);
  }
  if (static_cast<int64_t>(offset) != files.a.size) return Failure(kSizeChanged);
  return kDiffOk;
}

}  // namespace

int RunDiff(const DiffOptions& options) {
  Inputs files;
  std::string why;
  if (!OpenInput(options.oldPath, files.a, why)) return Failure(kCannotRead + options.oldPath + ": " + why);
  if (!OpenInput(options.newPath, files.b, why)) return Failure(kCannotRead + options.newPath + ": " + why);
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
    ShowError(kMessageLead + options.oldPath + kNoSizeLine);
  }

  OutputStream out;
  if (!OpenOutput(options.output, out)) return Failure(kCannotWrite + options.output + ": " + out.why);
  const std::string& from = options.reverse ? options.newPath : options.oldPath;
  const std::string& to = options.reverse ? options.oldPath : options.newPath;
  Put(out, std::string(kHeader) + kLineEnd);
  Put(out, "; patches " + name + " (" + std::to_string(size) + " bytes) from " + CommentSafe(from) + " into " +
               CommentSafe(to) + kLineEnd);
  Put(out, "FILENAME=" + name + kLineEnd);
  if (sizeLine) {
    Put(out, std::string("FILESIZE=") + std::string(LongToText(static_cast<int32_t>(size)).view()) + kLineEnd);
  }
  uint64_t differences = 0;
  int status = Compare(options, files, out, differences);
  if (status != kDiffOk) {
    AbandonOutput(out);
    return status;
  }
  Put(out, "; " + std::to_string(differences) + " byte(s) changed" + kLineEnd);
  if (!CommitOutput(out)) {
    AbandonOutput(out);
    return Failure(kWritingFailed + out.why);
  }
  return kDiffOk;
}
