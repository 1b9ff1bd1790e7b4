// The command line of zembrix-convert.
#include <iterator>
#include <string>
#include <string_view>

#include "convert/convert_run.h"
#include "io/options.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

// The help and usage name the formats of the table: @FORMATS@ is "ips|ups|bps", @NAMES@ "IPS, UPS
// or BPS".
constexpr char kHelp[] =
    "usage: zembrix-convert [--name NAME] [-o FILE] PATCH FILE\n"
    "       zembrix-convert --to @FORMATS@ [--file NAME] [-o FILE]\n"
    "\n"
    "The first form reads PATCH (@NAMES@, told apart by its first bytes), checks that\n"
    "FILE is the file it is for as far as the format can tell (UPS and BPS: its size and\n"
    "CRC-32), applies it in memory, and writes the zembrix script that makes the same change\n"
    "in place, with FILE's bytes as the old values. A patch that changes FILE's size cannot be a\n"
    "script. The second form runs ZEMBRIX.PAT of the current directory as zembrix-check does,\n"
    "writing nothing, and writes the patch of the one file it changes: the bytes that file would\n"
    "hold after a real run, against the bytes it holds now. The run's console, and a failure\n"
    "report, go to standard error.\n"
    "\n"
    "  --name NAME           the file name the script patches (default: the last component\n"
    "                        of FILE)\n"
    "  --facts               first on standard error, for a program that shows them, one line\n"
    "                        'zembrix-convert: facts: ' and a JSON object: the format, the\n"
    "                        patch's own CRC-32, the source's, the target's and FILE's size and\n"
    "                        CRC-32, whether it applies backwards\n"
    "  --to @FORMATS@      write a patch of this format from ZEMBRIX.PAT\n"
    "  --file NAME           with --to, where the script changes several files: the one to\n"
    "                        write the patch of\n"
    "  -o FILE, --output=FILE\n"
    "                        write to FILE, which appears only when it is complete (otherwise\n"
    "                        to standard output)\n"
    "  --help                show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when the script or patch was written, 1 on a problem with a file or the\n"
    "patch, 64 on a usage error.\n";
// Holds the @FORMATS@ mark, so it is fit to show only after WithFormats has filled it in, as
// Line() does.
constexpr char kUsage[] =
    "usage: zembrix-convert [--name NAME] [-o FILE] PATCH FILE | --to @FORMATS@ [--file NAME] [-o FILE]";
constexpr char kNeedsFileName[] = "option '-o' needs a file name";
// Only the beginning of the message: TakeOption appends the table's format names, so a new format
// needs no change here.
constexpr char kFormats[] = "option '--to': the formats are ";
constexpr char kNameWithTo[] = "option '--name' names the file of a script that is written, not with --to";
constexpr char kFileWithoutTo[] = "option '--file' goes with --to";
constexpr char kFactsWithTo[] = "option '--facts' tells of a patch read, not with --to";
constexpr char kTwoFiles[] = "expected two files, PATCH and FILE";
constexpr char kNoFiles[] = "with --to it reads ZEMBRIX.PAT of the current directory, and takes no file";

// The codes tie a row of kOptions to its case in TakeOption; an option added here needs both.
enum Option { kName, kTo, kFile, kOutput, kFacts };

// Each row gives the long name, the one-letter form (0 for none), whether a value follows, and the
// code handed to TakeOption.
constexpr ProgramOption kOptions[] = {
    {"name", 0, true, kName},       {"to", 0, true, kTo},        {"file", 0, true, kFile},
    {"output", 'o', true, kOutput}, {"facts", 0, false, kFacts},
};
// `text` with the table's formats in place of @FORMATS@ and @NAMES@.
std::string WithFormats(std::string text) {
  for (auto [mark, list] :
       {std::pair{"@FORMATS@", FormatList("|", "|", true)}, std::pair{"@NAMES@", FormatList(", ", " or ")}}) {
    // The search starts again from the front after each replacement, so it ends only because no
    // list contains its own mark. The mark's length is taken out (9 characters for @FORMATS@) and
    // the list may be longer or shorter.
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, std::string_view(mark).size(), list);
  }
  return text;
}

// The texts are built once, on the first call. They are static and stand before `line`, so
// whatever it keeps of them stays valid as long as it does.
const ProgramLine& Line() {
  static const std::string help = WithFormats(kHelp);
  static const std::string usage = WithFormats(kUsage);
  static const ProgramLine line = {
      "zembrix-convert", help, usage, kOptions, static_cast<int>(std::size(kOptions)), true};
  return line;
}

// Stores one option in the ConvertOptions that `context` points to, and returns the refusal, or an
// empty view when the option is taken. Options may come in any order, so which ones go together is
// left to ParseConvertArguments; of an option given twice, the later value stands.
std::string_view TakeOption(int code, const char* value, void* context) {
  ConvertOptions& options = *static_cast<ConvertOptions*>(context);
  switch (code) {
    case kName:
      if (std::string_view problem = NameOptionProblem(value); !problem.empty()) return problem;
      options.name = value;
      options.nameGiven = true;
      break;
    case kTo: {
      const PatchFormatRow* format = FormatNamed(value);
      if (format == nullptr) {
        // Static because the caller gets only a view: a local string would be gone before the
        // message is shown.
        static const std::string refusal = kFormats + FormatList(", ", " and ", true);
        return refusal;
      }
      options.format = format->format;
      options.toPatch = true;
      break;
    }
    case kFile:
      options.file = value;
      options.fileGiven = true;
      break;
    case kOutput:
      // An empty output path stands for standard output, so an empty value let through here would
      // silently send the result there.
      if (*value == '\0') return kNeedsFileName;
      options.output = value;
      break;
    case kFacts:
      options.facts = true;
      break;
  }
  return {};
}

}  // namespace

// `operands` becomes the index of the first argument that is no option. For "zembrix-convert
// --name a.bin p.ips f.bin", argc is 5 and `operands` 3, so `count` is 2, PATCH is argv[3] and
// FILE argv[4].
int ParseConvertArguments(int argc, char** argv, ConvertOptions& options) {
  int operands = 0;
  int status = ReadArguments(argc, argv, Line(), TakeOption, &options, operands);
  if (status != kArgumentsRead) return status;
  int count = argc - operands;
  // The combinations are checked once all options are read, and the first conflict found is the
  // one reported: "--to ips --name a x" is refused for --name, not for the operand.
  if (options.toPatch) {
    if (options.nameGiven) return RefuseArguments(Line(), kNameWithTo);
    if (options.facts) return RefuseArguments(Line(), kFactsWithTo);
    if (count != 0) return RefuseArguments(Line(), kNoFiles);
    return kArgumentsRead;
  }
  if (options.fileGiven) return RefuseArguments(Line(), kFileWithoutTo);
  if (count != 2) return RefuseArguments(Line(), kTwoFiles);
  options.patchPath = argv[operands];
  options.filePath = argv[operands + 1];
  return kArgumentsRead;
}
