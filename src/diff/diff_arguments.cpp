// The command line of zembrix-diff.
#include <iterator>
#include <string_view>

#include "cli/options.h"
#include "diff/diff_problems.h"
#include "diff/diff_run.h"
#include "text/script_format.h"

namespace {

// The help and usage name the table's formats: @FORMATS@ is "bps|ups|ips|vcdiff".
constexpr char kHelp[] =
    "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n"
    "       zembrix-diff --to @FORMATS@ [-1 ... -9] [-S lzma|none|djw] [--meta KEY=TEXT]... [-o FILE] OLD NEW\n"
    "       zembrix-diff --to @FORMATS@ --chain [--chain-conflicts later-wins] [--meta KEY=TEXT]... [-o FILE] PATCH... "
    "FILE\n"
    "       zembrix-diff --help | --version\n"
    "\n"
    "The first form writes the zembrix patch script (ZEMBRIX.PAT) that turns OLD into NEW, two\n"
    "files of the same size: a FILENAME line, a FILESIZE line and one PATCHBYTE line per\n"
    "differing byte. The second writes a patch of the format that turns OLD into NEW, whatever\n"
    "their sizes, after reading it back and applying it to OLD: it is kept only where it gives\n"
    "NEW byte for byte. Either goes to standard output unless -o is given; a patch is binary, and\n"
    "is never written to a terminal. The third form applies a chain of patches\n"
    "(@NAMES@, or zembrix scripts)\n"
    "to FILE in memory, each to what the one before made and checked against it, and writes, as\n"
    "the second does (-1 ... -9 and -S too), the one patch that does what the chain does to FILE.\n"
    "Where two patches change the same byte to different values, or a patch's old bytes (its\n"
    "checksum, a script's old values) are not what the ones before made, the patches conflict:\n"
    "each conflict is listed, and no patch is written unless the later patch is to win.\n"
    "\n"
    "  --name NAME           the file name the script patches (default: the last component\n"
    "                        of OLD)\n"
    "  --reverse             write the script that turns NEW back into OLD\n"
    "  --to @FORMATS@\n"
    "                        write a patch of this format instead of a script (ppf: version\n"
    "                        3.0 with undo data; ppf and ebp cannot make a file shorter)\n"
    "                        (@READONLY@ patches are read, not written)\n"
    "  -1 ... -9             with --to: how hard to look for what NEW shares with OLD; the\n"
    "                        default, -5, takes under 5 bytes of memory for each byte of\n"
    "                        the two files; -1 about two thirds of its time, for a patch up\n"
    "                        to a ninth larger; -9 about twice its time and more memory, for\n"
    "                        one up to a fortieth smaller\n"
    "  -S lzma|none|djw, --secondary=lzma|none|djw\n"
    "                        with --to vcdiff: how its sections are compressed (default lzma)\n"
    "  --meta KEY=TEXT       with --to ebp: what the patch tells of itself, KEY being title,\n"
    "                        author or description and TEXT in UTF-8; once for each KEY\n"
    "  --chain               with --to: the files are a chain of patches and the FILE they are\n"
    "                        applied to, in their order\n"
    "  --chain-conflicts refuse|later-wins\n"
    "                        with --chain: where its patches conflict, write no patch (refuse,\n"
    "                        the default), or let the later patch's bytes stand (later-wins)\n"
    "  -o FILE, --output=FILE\n"
    "                        write to FILE, which appears only when it is complete\n"
    "  --help                show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when the script or the patch was written, 1 on a problem with the files\n"
    "(also when no memory could be had, or this help could not be written), 64 on a usage\n"
    "error.\n";
// The @FORMATS@ marks are still unfilled here, as in kHelp, so this text is shown only by way of
// Line(), which puts the format names in.
constexpr char kUsage[] =
    "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW | --to @FORMATS@ [-1 ... -9] [-S "
    "lzma|none|djw] [--meta KEY=TEXT]... [-o FILE] OLD NEW | --to @FORMATS@ --chain [--chain-conflicts later-wins] "
    "[--meta KEY=TEXT]... [-o FILE] PATCH... FILE | --help | --version";
// SetDiffOption and FormProblem hand these sentences back as views. They are constants, so the
// views stay good after the return, and none may be empty, since an empty view means that nothing
// is wrong.
constexpr char kCoders[] = "option '--secondary': its value is lzma, none or djw";
constexpr char kNameWithTo[] = "option '--name' names the file of a script, not with --to";
constexpr char kReverseWithTo[] = "option '--reverse' writes the script back, not with --to: give NEW OLD for that";
constexpr char kLevelWithoutTo[] = "options -1 ... -9 go with --to";
constexpr char kCoderWithoutVcdiff[] = "option '--secondary' goes with --to vcdiff";
constexpr char kChainWithoutTo[] = "option '--chain' makes a patch of the chain: it goes with --to";
constexpr char kConflictsWithoutChain[] = "option '--chain-conflicts' goes with --chain";
constexpr char kConflictsValues[] = "option '--chain-conflicts': its value is refuse or later-wins";
constexpr char kNoChain[] = "with --chain, expected a patch or more, then FILE";

// kLevel must stay last: SetDiffOption takes every code above it for a compression level, so an
// option added after it would be read as one. Counting from 0 it is 8, which gives -1 the code 9
// and -9 the code 17.
enum Option { kName, kReverse, kOutput, kTo, kSecondary, kChain, kConflicts, kMeta, kLevel };

// Each row gives the long name, the short letter (0 for none), whether a value follows, and the
// code that SetDiffOption receives. The levels have no long name, and their codes are offsets from
// kLevel in place of enumerators of their own.
constexpr ProgramOption kOptions[] = {
    {"name", 0, true, kName},
    {"reverse", 0, false, kReverse},
    {"output", 'o', true, kOutput},
    {"to", 0, true, kTo},
    {"secondary", 'S', true, kSecondary},
    {"chain", 0, false, kChain},
    {"chain-conflicts", 0, true, kConflicts},
    {"meta", 0, true, kMeta},
    {nullptr, '1', false, kLevel + 1},
    {nullptr, '2', false, kLevel + 2},
    {nullptr, '3', false, kLevel + 3},
    {nullptr, '4', false, kLevel + 4},
    {nullptr, '5', false, kLevel + 5},
    {nullptr, '6', false, kLevel + 6},
    {nullptr, '7', false, kLevel + 7},
    {nullptr, '8', false, kLevel + 8},
    {nullptr, '9', false, kLevel + 9},
};

// The statics are made in this order at the first call: the placeholders are filled in before
// `line` is built from the texts, and the strings live as long as `line` does, whether or not it
// refers to them. Later calls give the same object.
const ProgramLine& Line() {
  static const std::string help = WithFormatNames(kHelp);
  static const std::string usage = WithFormatNames(kUsage);
  static const ProgramLine line = {"zembrix-diff", help, usage, kOptions, static_cast<int>(std::size(kOptions)), true};
  return line;
}

// --to FORMAT: one of the table's, by name.
std::string_view SetFormat(const char* value, DiffOptions& options) {
  // An unknown name leaves the options as they were. `format` and `toPatch` are set together, and
  // FormProblem looks at `format` only once `toPatch` holds.
  const PatchFormatRow* format = FormatNamed(value);
  if (format == nullptr) return UnknownFormatRefusal();
  options.format = format->format;
  options.toPatch = true;
  return {};
}

// Takes the three names exactly as spelt, so "LZMA" is refused. Whether a coder fits the format
// can't be judged here, because -S may stand before --to; FormProblem does that at the end.
std::string_view SetCoder(std::string_view value, DiffOptions& options) {
  if (value == "lzma") {
    options.settings.coder = VcdiffCoder::lzma;
  } else if (value == "none") {
    options.settings.coder = VcdiffCoder::none;
  } else if (value == "djw") {
    options.settings.coder = VcdiffCoder::djw;
  } else {
    return kCoders;
  }
  // Kept apart from the coder itself, so that an explicit "-S lzma" can be told from the default
  // and refused where the format is not vcdiff.
  options.coderGiven = true;
  return {};
}

// The callback that ReadArguments is given: `context` is the address of the DiffOptions that
// ParseDiffArguments passes along, and must be exactly that type for the cast to hold. An empty
// result accepts the option; any other is the sentence that refuses it.
std::string_view SetDiffOption(int code, const char* value, void* context) {
  DiffOptions& options = *static_cast<DiffOptions*>(context);
  // Levels come before the switch because their codes are no enumerators: -5 arrives as 13, and 13
  // - 8 gives 5.
  if (code > kLevel) {
    options.settings.level = code - kLevel;
    options.levelGiven = true;
    return {};
  }
  switch (code) {
    case kName:
      // The name is checked before it is stored. `nameGiven` then makes RunDiff use it in place of
      // the last component of OLD's path.
      if (std::string_view problem = NameOptionProblem(value); !problem.empty()) return problem;
      options.name = value;
      options.nameGiven = true;
      break;
    case kReverse:
      // Only the flag is kept; oldPath and newPath stay as given. The swap comes when the script
      // is written, in its head and in the two values of each changed byte.
      options.reverse = true;
      break;
    case kOutput:
      // An empty `output` stands for standard output later on, so an empty name must be refused
      // here or it would silently send the result there.
      if (*value == '\0') return kOutputNeedsName;
      options.output = value;
      break;
    case kTo:
      return SetFormat(value, options);
    case kSecondary:
      return SetCoder(value, options);
    case kChain:
      options.chain = true;
      break;
    case kConflicts:
      // "refuse" is the default but still sets both fields: it takes back a "later-wins" given
      // before it, and it counts as given, so that it too is refused without --chain.
      if (std::string_view(value) != "refuse" && std::string_view(value) != "later-wins") return kConflictsValues;
      options.laterWins = std::string_view(value) == "later-wins";
      options.conflictsGiven = true;
      break;
    case kMeta:
      // Noted for FormProblem, which allows --meta with --to ebp alone; SetMeta judges the
      // KEY=TEXT itself, and its answer is passed on unchanged.
      options.metaGiven = true;
      return SetMeta(value, options.settings.meta);
  }
  return {};
}

// The options that go with one form only.
std::string_view FormProblem(const DiffOptions& options) {
  // Run once all options are read, so their order on the command line does not matter. The first
  // rule broken is the one told: --to bps with both --name and --reverse gets the sentence about
  // --name.
  if (options.toPatch && options.nameGiven) return kNameWithTo;
  if (options.toPatch && options.reverse) return kReverseWithTo;
  if (!options.toPatch && options.levelGiven) return kLevelWithoutTo;
  // One sentence serves both cases, no --to at all and --to with another format. `toPatch` is
  // tested first, as `format` means nothing without it.
  if (options.coderGiven && (!options.toPatch || options.format != PatchFormat::vcdiff)) return kCoderWithoutVcdiff;
  if (options.chain && !options.toPatch) return kChainWithoutTo;
  if (options.conflictsGiven && !options.chain) return kConflictsWithoutChain;
  if (options.metaGiven && (!options.toPatch || options.format != PatchFormat::ebp)) return kMetaWithoutEbp;
  return {};
}

}  // namespace

// Fills `options` and returns kArgumentsRead, or returns the status the program is to end with. On
// any other status the options may be half filled and must not be used.
int ParseDiffArguments(int argc, char** argv, DiffOptions& options) {
  int operands = 0;
  int status = ReadArguments(argc, argv, Line(), SetDiffOption, &options, operands);
  if (status != kArgumentsRead) return status;
  if (std::string_view problem = FormProblem(options); !problem.empty()) return RefuseArguments(Line(), problem);
  if (options.chain) {
    // `operands` is the index of the first argument that is no option, so the difference counts
    // the files. Two are enough: one patch and FILE make a chain.
    if (argc - operands < 2) return RefuseArguments(Line(), kNoChain);
    // The last operand is FILE and those before it are the patches, in the order they are applied.
    // With argc 7 and operands 4, argv[4] and argv[5] become patches 1 and 2, and argv[6] is FILE.
    options.patchPaths.assign(argv + operands, argv + argc - 1);
    options.filePath = argv[argc - 1];
    return kArgumentsRead;
  }
  // The script form and the single patch form both need exactly two files, OLD before NEW.
  if (argc - operands != 2) return RefuseArguments(Line(), argc - operands < 2 ? kTooFewFiles : kTooManyFiles);
  options.oldPath = argv[operands];
  options.newPath = argv[operands + 1];
  return kArgumentsRead;
}
