// zembrix-convert: a binary patch to a script, and a script to a binary patch.
#include "convert/convert_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "checksum/crc32.h"
#include "host/file_bytes.h"
#include "host/host_platform.h"
#include "host/output.h"
#include "io/break_stop.h"
#include "io/console.h"
#include "io/exit_status.h"
#include "io/failure.h"
#include "io/file_crc.h"
#include "io/file_names.h"
#include "io/opened_file.h"
#include "io/program_start.h"
#include "io/script_writer.h"
#include "io/stream_files.h"
#include "patch/patch_run.h"
#include "patch/run_changes.h"
#include "text/copier_headers.h"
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
constexpr char kBytesClose[] = " bytes)";
constexpr char kReadFrom[] = ", its bytes read from ";
constexpr char kChecksNothing[] = " checks nothing of ";
constexpr char kCannotTell[] = ": it cannot tell whether ";
constexpr char kIsItsFile[] = " is the file it is for; compare ";
constexpr char kWithAuthorsChecksum[] = " with the checksum the patch's author gives";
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
constexpr char kLooksPatchedAlready[] = " looks patched already: it is the file ";
constexpr char kReverseTurnsBack[] = "--reverse turns ";
constexpr char kBackInto[] = " back into the file ";
constexpr char kWasMadeFrom[] = " was made from";
constexpr char kNotTheOne[] = " is made for, not the one it makes: without --reverse, the patch patches it";
constexpr char kReverseIsFor[] = "--reverse turns back the file that a ";
constexpr char kPatchMakes[] = " patch makes; ";
constexpr char kIsFormat[] = " is ";
constexpr char kOneWayOnly[] = ", a format that works one way only";
constexpr char kMakes[] = " makes";
constexpr char kExpects[] = " expects ";
constexpr char kMoreThan[] = " bytes more than ";
constexpr char kHasAsHeader[] = " has, as a copier header of ";
constexpr char kWouldBe[] = ") would be: it may be for ";
constexpr char kWithSuchHeader[] = " with such a header before it";
constexpr char kNoHeaderToSkip[] = " begins with no copier header that zembrix-convert knows (";
constexpr char kNoneToSkip[] = "): --header skip has none to skip";
constexpr char kBeginsWithHeader[] = " begins with a copier header of ";
constexpr char kBytesOf[] = " bytes (";
constexpr char kWhich[] = "), which ";
constexpr char kHeaderKept[] = " is not for: the offsets are moved past it, and it stays as it is";
constexpr char kWhichThePatch[] = "), which the patch is not for";
constexpr char kOffsetsPast[] = ": the offsets below are moved past it, and it stays as it is";
constexpr char kHoldsOrder[] = " holds the ROM in the ";
constexpr char kByteOrder[] = " byte order (";
constexpr char kAnd[] = "), and ";
constexpr char kOrderMapped[] = " is made for another: the offsets are mapped to its bytes in that order";
constexpr char kOffsetsMapped[] = "): the offsets below are those of its bytes in that order";
constexpr char kIsMadeBy[] = " is the file ";
constexpr char kBackwardsScript[] =
    " makes, so it is applied backwards: the script turns it back into the file the patch was made from";
constexpr char kBackwardsFile[] =
    " makes, so it is applied backwards: the file written is the one the patch was made from";
constexpr char kLooksHeadered[] = " looks as if it begins with a copier header of ";
constexpr char kMostIpsPatches[] =
    "), and most IPS patches are made for the file without one: --header skip moves the offsets past it";
constexpr char kMakesAlready[] = " makes already: the script changes nothing";
constexpr char kInPatchOrder[] = " holds the result in the z64 byte order that the patch is made for";
constexpr char kApplyWrites[] = "zembrix-convert --apply NEW ";
constexpr char kWritesTheFile[] = " writes the file it makes, of ";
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

// The whole file as the patch formats read it: its pages given back as a pass leaves them.
PatchSource SourceOf(WholeFile& file) {
  PatchSource source;
  source.bytes = {file.bytes, static_cast<size_t>(file.size)};
  source.host = &file;
  source.passed = [](void* host, uint64_t offset, uint64_t length) {
    ForgetPages(*static_cast<WholeFile*>(host), offset, length);
  };
  source.inOrder = [](void* host, bool inOrder) { ReadInOrder(*static_cast<WholeFile*>(host), inOrder); };
  source.crcOf = [](void* host, uint64_t offset, uint64_t length, uint32_t& crc) {
    return CrcOfRange(*static_cast<WholeFile*>(host), offset, length, crc);
  };
  source.readAt = [](void* host, uint64_t offset, uint8_t* to, size_t length) {
    return ReadRange(*static_cast<WholeFile*>(host), offset, to, length);
  };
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
  head += kPatches + name + " (" + std::to_string(size) + kBytesClose;
  if (options.filePath != name) head += kReadFrom + CommentSafe(options.filePath);
  head += kLineEnd;
  return head + format.describe(facts, CommentSafe(options.filePath));
}

// The script, whole or not at all.
int DeliverScript(const ConvertOptions& options, const PatchFacts& facts, const std::string& name, uint64_t size,
                  const std::vector<ByteChange>& changes, const std::string& viewComments) {
  ScriptWriter script;
  if (int error = OpenScript(script, options.output)) {
    return Refuse(kCannotWrite + options.output + ": " + StreamError(error));
  }
  int error = PutHead(script, Comments(options, facts, name, size) + viewComments, name, size);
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

// What a patch that checks nothing of its file (IPS, a VCDIFF without checksums) shows of it, where
// it keeps the file's size: all the bytes it writes there already, or more than half of them.
// `changesNothing`: the script it becomes changes no byte.
int TellUnchecked(const ConvertOptions& options, const PatchFacts& facts, bool changesNothing) {
  if (facts.written == 0) {
    if (changesNothing) Note(options.patchPath + kWritesNothing + options.filePath + kChangesNothing);
  } else if (facts.held == facts.written) {
    return Refuse(options.filePath + kLooksPatched + std::to_string(facts.written) + kBytesThat + options.patchPath +
                  kWrites);
  } else if (facts.held > facts.written / 2) {
    Note(std::to_string(facts.held) + kOfThe + std::to_string(facts.written) + kBytesThat + options.patchPath +
         kHoldAlready + options.filePath + kPartly);
  }
  return kExitNormal;
}

// How the patch sees the file: as it is, without a copier header, or in another N64 byte order.
bool Plain(const SourceView& view) { return view.header == 0 && view.order == nullptr; }

std::string ViewLine(const SourceView& view, const std::string& file, const std::string& patch) {
  if (view.header != 0) {
    return file + kBeginsWithHeader + std::to_string(view.header) + kBytesOf + view.headerKind + kWhich + patch +
           kHeaderKept;
  }
  return file + kHoldsOrder + view.order + kByteOrder + view.orderTold + kAnd + patch + kOrderMapped;
}

// The head's lines on the file as the patch sees it.
std::string ViewComments(const SourceView& view, const std::string& file) {
  if (Plain(view)) return {};
  if (view.header != 0) {
    return "; " + file + kBeginsWithHeader + std::to_string(view.header) + kBytesOf + view.headerKind + kWhichThePatch +
           kOffsetsPast + kLineEnd;
  }
  return "; " + file + kHoldsOrder + view.order + kByteOrder + view.orderTold + kOffsetsMapped + kLineEnd;
}

// Where the patch does not fit FILE: the view of it that it fits, if any. Where none does, what
// more the file shows: that it is the file the patch makes, or that the patch expects a header
// it has not.
// Asked to turn the file back (--reverse), the file may be the one the patch is made for instead.
// A patch that names no source may reach into it as far as a header makes up, or make a file
// as much larger.
struct Fitted {
  SourceView view;
  bool madeAlready = false;
  bool reversible = false;
  bool madeFrom = false;
  uint64_t headerLacking = 0;
};

Fitted Fit(std::span<const uint8_t> patch, const PatchSource& file, const PatchNames& names, const PatchFacts& facts) {
  Fitted fitted{{file}};
  for (const SourceView& view : OtherViews(file)) {
    if (!Fits(patch, view.source, names)) continue;
    fitted.view = view;
    return fitted;
  }
  fitted.madeAlready = !names.reverse && MakesFile(patch, file, facts);
  fitted.reversible = fitted.madeAlready && FormatOfPatch(patch)->reversible;
  fitted.madeFrom = names.reverse && facts.named && facts.fileCrcRead && file.size() == facts.sourceSize &&
                    facts.fileCrc == facts.sourceCrc;
  for (const CopierHeader& kind : kCopierHeaders) {
    uint64_t header = kind.length;
    uint64_t larger = file.size() + header;
    bool lacking = facts.named
                       ? facts.sourceSize == larger
                       : (facts.sourceReach > file.size() && facts.sourceReach <= larger) || facts.targetSize == larger;
    if (lacking) fitted.headerLacking = header;
  }
  return fitted;
}

// `text` as a JSON string: quotes, backslashes and control bytes escaped, other bytes as they are
// (the page reads the line as UTF-8, a byte that is none as a replacement character).
std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The facts as JSON for a program that shows them (the page): what the patch names, what the file
// is, and how the patch sees it. Null where the patch did not tell.
std::string FactsLine(std::span<const uint8_t> patch, const PatchFacts& facts, uint64_t size,
                      const Fitted* fitted = nullptr) {
  const PatchFormatRow* format = FormatOfPatch(patch);
  // Appended, not "\"" + text + "\"": GCC 12 takes that insertion at the front for an overlapping
  // copy at -O3 (-Wrestrict).
  auto quoted = [](std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
  };
  auto crc = [&](bool known, uint32_t value) { return known ? quoted(CrcText(value)) : std::string("null"); };
  auto file = [&](bool known, uint64_t bytes, bool crcKnown, uint32_t value) {
    if (!known) return std::string("null");
    return "{\"size\":" + std::to_string(bytes) + ",\"crc\":" + crc(crcKnown, value) + "}";
  };
  static const Fitted kAsItIs;
  const SourceView& view = (fitted != nullptr ? *fitted : kAsItIs).view;
  if (fitted != nullptr) size = view.source.size();
  std::string header = view.header == 0
                           ? "null"
                           : "{\"kind\":" + quoted(view.headerKind) + ",\"size\":" + std::to_string(view.header) + "}";
  return std::string("{\"format\":") + (format == nullptr ? "null" : quoted(format->name)) +
         ",\"patchCrc\":" + crc(facts.sealed, facts.ownCrc) +
         ",\"source\":" + file(facts.named, facts.sourceSize, true, facts.sourceCrc) +
         ",\"target\":" + file(facts.named, facts.targetSize, true, facts.targetCrc) +
         ",\"file\":" + file(true, size, facts.fileCrcRead, facts.fileCrc) +
         ",\"backwards\":" + (facts.backwards ? "true" : "false") + ",\"header\":" + header +
         ",\"order\":" + (view.order == nullptr ? "null" : quoted(view.order)) +
         ",\"patchedAlready\":" + (fitted != nullptr && fitted->madeAlready ? "true" : "false") +
         ",\"reversible\":" + (fitted != nullptr && fitted->reversible ? "true" : "false") + ",\"refused\":" +
         (facts.damaged   ? "\"damaged\""
          : facts.resizes ? "\"resizes\""
          : facts.misfit  ? "\"misfit\""
                          : "null") +
         ",\"makes\":" + (facts.resizes ? std::to_string(facts.resizedTo) : std::string("null")) +
         ",\"unchecked\":" + (facts.unchecked ? "true" : "false") +
         ",\"names\":" + (facts.names.empty() ? std::string("null") : JsonString(facts.names)) + "}";
}

// What a reading that found no view of the file to fit says, beside its refusal.
int RefuseMisfit(const ConvertOptions& options, const Fitted& fitted, const std::string& problem) {
  if (fitted.madeAlready) {
    int status = Refuse(options.filePath + kLooksPatchedAlready + options.patchPath + kMakes);
    if (fitted.reversible) Note(kReverseTurnsBack + options.filePath + kBackInto + options.patchPath + kWasMadeFrom);
    return status;
  }
  if (fitted.madeFrom) return Refuse(options.filePath + kIsMadeBy + options.patchPath + kNotTheOne);
  int status = Refuse(problem);
  if (fitted.headerLacking != 0) {
    Note(options.patchPath + kExpects + std::to_string(fitted.headerLacking) + kMoreThan + options.filePath +
         kHasAsHeader + std::to_string(fitted.headerLacking) + kBytesOf + HeaderKindsOf(fitted.headerLacking) +
         kWouldBe + options.filePath + kWithSuchHeader);
  }
  return status;
}

// The view `--header skip` asks for.
bool SkippedHeader(const ConvertOptions& options, const PatchSource& file, SourceView& view, int& status) {
  view = {file};
  if (!options.skipHeader || HeaderView(file, view)) return true;
  status = Refuse(options.filePath + kNoHeaderToSkip + HeaderKindList() + kNoneToSkip);
  return false;
}

// Notes on how the patch was read: the view of the file, a UPS read backwards, an IPS patch on a
// file that looks headered.
void NoteReading(const ConvertOptions& options, const PatchSource& file, const SourceView& view,
                 const PatchFacts& facts, bool script) {
  if (!Plain(view)) Note(ViewLine(view, options.filePath, options.patchPath));
  if (facts.backwards) {
    Note(options.filePath + kIsMadeBy + options.patchPath + (script ? kBackwardsScript : kBackwardsFile));
  }
  SourceView headerless;
  if (facts.unchecked && Plain(view) && HeaderView(file, headerless)) {
    Note(options.filePath + kLooksHeadered + std::to_string(headerless.header) + kBytesOf + headerless.headerKind +
         kMostIpsPatches);
  }
}

// The changes of the view as changes of the file: past the header, in its byte order.
void ToFile(const SourceView& view, std::vector<ByteChange>& changes) {
  if (Plain(view)) return;
  for (ByteChange& c : changes) c.offset = static_cast<uint32_t>((c.offset ^ view.source.order) + view.header);
  std::sort(changes.begin(), changes.end(),
            [](const ByteChange& a, const ByteChange& b) { return a.offset < b.offset; });
}

std::span<const uint8_t> BytesOf(const Taken& taken) {
  return {taken.whole.bytes, static_cast<size_t>(taken.whole.size)};
}

// PATCH and FILE opened, and PATCH taken whole, where neither is the output (`option` names it)
// and PATCH is a patch, which its first bytes tell: false with the status to end with otherwise.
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
  std::span<const uint8_t> bytes = BytesOf(patch);
  const PatchFormatRow* format = FormatOfPatch(bytes);
  if (format != nullptr && (format->reversible || !options.reverse)) return true;
  PatchFacts facts;
  if (format != nullptr) {
    facts.format = format->format;
    if (options.facts) ShowFacts(FactsLine(bytes, facts, static_cast<uint64_t>(in.file.size)));
    status = Refuse(kReverseIsFor + ReversibleList(", ", " or ") + kPatchMakes + options.patchPath + kIsFormat +
                    format->name + kOneWayOnly);
    return false;
  }
  std::vector<ByteChange> none;
  if (options.facts) ShowFacts(FactsLine(bytes, facts, static_cast<uint64_t>(in.file.size)));
  status = Refuse(ApplyPatch(bytes, {}, {options.patchPath, options.filePath}, facts, none));
  return false;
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
  PatchNames names{options.patchPath, options.filePath, options.reverse};
  PatchFacts facts;
  std::vector<ByteChange> changes;
  std::string name = options.nameGiven ? options.name : LastComponent(options.filePath);
  std::string problem = ScriptProblem(options.filePath, size, name, options.nameGiven);
  if (problem.empty() && !Take(in.file, options.filePath, file)) {
    problem = kCannotRead + options.filePath + ": " + StreamError(errno);
  }
  if (!problem.empty()) return Refuse(problem);
  PatchSource plain = SourceOf(file.whole);
  SourceView view;
  if (!SkippedHeader(options, plain, view, status)) return status;
  problem = ApplyPatch(bytes, view.source, names, facts, changes);
  // Where the patch does not fit the file, it may fit the file without a header, or in another
  // byte order.
  if (facts.misfit && !options.skipHeader) {
    Fitted fitted = Fit(bytes, plain, names, facts);
    if (Plain(fitted.view)) {
      if (options.facts) ShowFacts(FactsLine(bytes, facts, size, &fitted));
      return RefuseMisfit(options, fitted, problem);
    }
    view = fitted.view;
    facts = {};
    problem = ApplyPatch(bytes, view.source, names, facts, changes);
  }
  if (options.facts) {
    Fitted read{view};
    ShowFacts(FactsLine(bytes, facts, size, &read));
  }
  if (!problem.empty()) {
    status = Refuse(problem);
    // A patch that changes the size can still make its file (not one that makes nothing, as a
    // VCDIFF patch cut before its first window does).
    if (facts.resizes && facts.resizedTo > 0) {
      Note(kApplyWrites + options.patchPath + " " + options.filePath + kWritesTheFile +
           std::to_string(facts.resizedTo) + " bytes");
    }
    return status;
  }
  if (facts.writesCounted && (status = TellUnchecked(options, facts, changes.empty())) != kExitNormal) return status;
  NoteReading(options, plain, view, facts, true);
  if (changes.empty() && !facts.writesCounted) Note(options.filePath + kIsMadeBy + options.patchPath + kMakesAlready);
  if (!HasSizeLine(size)) Note(options.filePath + kNoSizeLine);
  ToFile(view, changes);
  return DeliverScript(options, facts, name, size, changes, ViewComments(view, CommentSafe(options.filePath)));
}

int ApplyToFile(const ConvertOptions& options) {
  Inputs in;
  Taken patch;
  Taken file;
  int status = kExitNormal;
  if (!OpenBoth(options, "--apply", options.newPath, in, patch, status)) return status;
  std::span<const uint8_t> bytes = BytesOf(patch);
  auto size = static_cast<uint64_t>(in.file.size);
  PatchNames names{options.patchPath, options.filePath, options.reverse};
  PatchFacts facts;
  if (!Take(in.file, options.filePath, file)) return Refuse(kCannotRead + options.filePath + ": " + StreamError(errno));
  PatchSource plain = SourceOf(file.whole);
  SourceView view;
  if (!SkippedHeader(options, plain, view, status)) return status;
  std::string problem;
  for (int attempt = 0; attempt < 2; ++attempt) {
    OutputStream out;
    if (int error = OpenOutput(options.newPath, out)) {
      return Refuse(kCannotWrite + options.newPath + ": " + StreamError(error));
    }
    // A header stays where it was, before the bytes the patch makes.
    int error =
        view.header != 0
            ? PutOutput(out, {reinterpret_cast<const char*>(plain.bytes.data()), static_cast<size_t>(view.header)})
            : 0;
    facts = {};
    problem =
        error != 0 ? kWritingFailed + StreamError(error) : MakeFile(bytes, view.source, names, facts, out, view.header);
    Fitted fitted{view};
    if (attempt == 0 && facts.misfit && !options.skipHeader) {
      AbandonOutput(out);
      fitted = Fit(bytes, plain, names, facts);
      if (Plain(fitted.view)) {
        if (options.facts) ShowFacts(FactsLine(bytes, facts, size, &fitted));
        return RefuseMisfit(options, fitted, problem);
      }
      view = fitted.view;
      continue;
    }
    if (options.facts) {
      Fitted read{view};
      ShowFacts(FactsLine(bytes, facts, size, &read));
    }
    if (problem.empty() && facts.writesCounted && facts.madeSize == size) status = TellUnchecked(options, facts, false);
    if (!problem.empty() || status != kExitNormal) {
      AbandonOutput(out);
      return problem.empty() ? status : Refuse(problem);
    }
    if ((error = CommitOutput(out)) != 0) {
      AbandonOutput(out);
      return Refuse(kWritingFailed + StreamError(error));
    }
    break;
  }
  NoteReading(options, plain, view, facts, false);
  if (view.order != nullptr) Note(options.newPath + kInPatchOrder);
  // A patch that keeps the size can be a script too, which is checked byte by byte and undone.
  if (Plain(view) && facts.madeSize == size) Note(options.patchPath + kKeepsTheSize + options.filePath + kScriptToo);
  if (facts.unchecked) {
    Note(options.patchPath + kChecksNothing + options.filePath + kCannotTell + options.filePath + kIsItsFile +
         options.newPath + kWithAuthorsChecksum);
  }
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
  StartProgram();
  SendReportToConsole();
  SetEndHook(EndAfterFailure);
  RunWatch watch;
  RunHooks hooks = HooksFor(watch);
  PatchRun run;
  run.hooks = &hooks;
  // The run's console is shown only where it tells of a problem: a clean run patched nothing.
  Console::hold();
  RunPatch(run);
  CheckBreak();
  SetEndHook(nullptr);
  if (watch.scriptMissing || run.errorCount != 0) {
    Console::showHeld();
    return Refuse(kNotSuccessful);
  }
  Console::dropHeld();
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
  // The file was read by the run: a byte that is no longer where it was means it changed since.
  if (!changes.empty() && changes.back().offset >= file.size) {
    ReleaseWholeFile(file);
    CloseOpened(opened);
    return Refuse(kCannotRead + name);
  }
  // A format that names its files names it as it is on disk.
  HostPath path;
  std::string onDisk = ResolveName(changedName, path) == kNoFailure ? LastComponent(path.bytes) : name;
  PatchSource source = SourceOf(file);
  source.name = onDisk;
  std::string patch = WritePatch(options.format, source, changes);
  // The opening stays while the file is held: the host reads it through its descriptor too.
  ReleaseWholeFile(file);
  CloseOpened(opened);
  return DeliverPatch(options.output, patch);
}
