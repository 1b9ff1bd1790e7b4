// The command line of zembrix-convert.
#include <iterator>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "convert/convert.h"
#include "text/script_format.h"
#include "text/text_helpers.h"

namespace {

// The help and usage name the formats of the table: @FORMATS@ is "ips|ups|bps|vcdiff", @NAMES@
// "IPS, UPS, BPS or VCDIFF". The list's length varies with the table, so the description of
// --to starts on the line after it, in the column of the others.
constexpr char kHelp[] =
    "usage: zembrix-convert [--name NAME] [--header skip] [--reverse] [--fix-checksum] [--facts] [-o FILE] PATCH FILE\n"
    "       zembrix-convert --apply NEW [--header skip|remove|add] [--reverse] [--fix-checksum] [--facts] PATCH... "
    "FILE\n"
    "       zembrix-convert --to @FORMATS@ [--meta KEY=TEXT]... [--file NAME] [-o FILE]\n"
    "       zembrix-convert --help | --version\n"
    "\n"
    "The first form reads PATCH (@NAMES@, told apart by its first bytes, a DPS patch by its\n"
    "name's ending .dps), checks that FILE is the file it is for as far as the format can tell\n"
    "(UPS, BPS and PMSR: its size and CRC-32; VCDIFF: the checksums of what it makes; PPF: the\n"
    "size and the 1024 bytes it may copy of the file, and that FILE does not hold its bytes\n"
    "already; APS-N64: an N64 ROM's cart ID, country and header CRCs; APS-GBA: its size and the\n"
    "CRC16 of each 64 KiB it changes; RUP: its size and MD5, of one of the files the patch\n"
    "names; DPS: its size; BDF: nothing), applies it in memory, and writes the\n"
    "zembrix script that makes the same change in place, with FILE's bytes as the old values. A\n"
    "patch that changes FILE's size cannot be a script. The second form makes the same checks\n"
    "and writes the file PATCH makes to NEW, whatever its size, checked as it is written; FILE\n"
    "is not changed. Given several, it applies the patches in their order, each checked as its\n"
    "format can against what the one before made (the first against FILE), and writes what the\n"
    "last makes to NEW; the files between the steps stand beside NEW under hidden names until\n"
    "the end. The third form runs ZEMBRIX.PAT of the current directory as zembrix-check does,\n"
    "writing nothing, and writes the patch of the one file it changes: the bytes that file would\n"
    "hold after a real run, against the bytes it holds now. The run's console, and a failure\n"
    "report, go to standard error.\n"
    "\n"
    "  --name NAME           the file name the script patches (default: the last component\n"
    "                        of FILE)\n"
    "  --apply NEW           write the file PATCH makes to NEW, which appears only when it is\n"
    "                        complete and checked\n"
    "  --header skip         FILE begins with a copier header that the patch is not for: its\n"
    "                        offsets start after it (IPS; patches with checksums find it). In\n"
    "                        a chain it is FILE's, for the first patch; NEW keeps it\n"
    "  --header remove       with --apply: the same, and NEW is written without the header\n"
    "  --header add          with --apply: the patch is for FILE with a copier header that FILE\n"
    "                        lacks: SNES's 512 zero bytes (fwNES's, made from FILE's disk\n"
    "                        sides, where the patch or FILE's size tells it) are put before\n"
    "                        FILE for the first patch, and NEW holds what it makes of them;\n"
    "                        iNES and Atari Lynx headers hold the cartridge's facts and are\n"
    "                        refused\n"
    "  --reverse             FILE is the file PATCH makes: turn it back into the one the patch\n"
    "                        was made from (@REVERSIBLE@ patches, which work both ways; PPF\n"
    "                        where it carries undo data); with one PATCH only\n"
    "  --fix-checksum        where the patch makes a Game Boy, Mega Drive, SNES or N64 ROM:\n"
    "                        write the checksum its header holds (N64: CRC1 and CRC2, for the\n"
    "                        boot codes 6101, 6102, 6103, 6105 and 6106) as the bytes made sum\n"
    "                        to, and tell the old and new values (in a chain, of what the last\n"
    "                        patch makes); one that was wrong in FILE already is written too,\n"
    "                        and told so. Without it, a checksum right in FILE and wrong after\n"
    "                        the patch is told\n"
    "  --facts               with one PATCH: first on standard error, for a program that\n"
    "                        shows them, one line 'zembrix-convert: facts: ' and a JSON object:\n"
    "                        the format, the patch's own CRC-32, the source's, the target's\n"
    "                        and FILE's size and CRC-32, whether it applies backwards, what\n"
    "                        the patch says of itself, a ROM's checksums in what it makes,\n"
    "                        and the patch's and FILE's CRC-32, MD5 and SHA-1 as files\n"
    "  --to @FORMATS@\n"
    "                        write a patch of this format from ZEMBRIX.PAT\n"
    "                        (@READONLY@ patches are read, not written)\n"
    "  --meta KEY=TEXT       with --to ebp: what the patch tells of itself, KEY being title,\n"
    "                        author or description and TEXT in UTF-8; once for each KEY\n"
    "  --file NAME           with --to, where the script changes several files: the one to\n"
    "                        write the patch of\n"
    "  -o FILE, --output=FILE\n"
    "                        write to FILE, which appears only when it is complete (otherwise\n"
    "                        to standard output)\n"
    "  --help                show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when the script, the file or the patch was written, 1 on a problem with a\n"
    "file or the patch (also when no memory could be had, or this help could not be written),\n"
    "64 on a usage error, 255 when the break key stopped the run of --to.\n";
// RefuseArguments prints this after the problem; because it is not empty, a refusal shows the
// forms themselves instead of pointing to --help. Its @FORMATS@ is filled in by Line(), so this
// raw text must not be shown directly.
constexpr char kUsage[] =
    "usage: zembrix-convert [--name NAME] [--header skip] [--reverse] [--fix-checksum] [--facts] [-o FILE] PATCH FILE "
    "| --apply NEW [--header skip|remove|add] [--reverse] [--fix-checksum] [--facts] PATCH... FILE | --to "
    "@FORMATS@ [--meta KEY=TEXT]... [--file NAME] [-o FILE] | --help | "
    "--version";
// The refusals from here on are shown by RefuseArguments after "zembrix-convert: ", so they start
// in lower case and carry no line end. Some are also handed back as string views by the option
// setters, which works because the arrays last as long as the program.
constexpr char kNameWithTo[] = "option '--name' names the file of a script that is written, not with --to";
constexpr char kFileWithoutTo[] = "option '--file' goes with --to";
constexpr char kFactsWithTo[] = "option '--facts' tells of a patch read, not with --to";
constexpr char kNeedsNewName[] = "option '--apply' needs the name of the file to write";
constexpr char kApplyWithTo[] = "option '--apply' writes the file a patch makes, not with --to";
constexpr char kApplyWithName[] = "option '--name' names the file of a script, not with --apply";
constexpr char kApplyWithOutput[] = "option '--apply' names the file to write: no -o with it";
constexpr char kHeaderValues[] = "option '--header': its value is skip, remove or add";
// Only for two choices that differ; the same choice given again is accepted.
constexpr char kHeaderTwice[] = "option '--header' takes one choice: skip, remove or add";
constexpr char kHeaderRemoveScript[] =
    "option '--header remove' leaves the header out of the file written, which a script cannot do (it keeps FILE's "
    "size): give --apply NEW";
constexpr char kHeaderAddScript[] =
    "option '--header add' puts a header before FILE, which a script cannot do (it keeps FILE's size): give --apply "
    "NEW";
constexpr char kHeaderWithTo[] = "option '--header' goes with PATCH FILE, not with --to";
// For the form that writes a script, which takes exactly two operands; the next sentence is for
// --apply, which takes two or more.
constexpr char kTwoFiles[] = "expected two files, PATCH and FILE";
constexpr char kPatchAndFile[] = "expected PATCH and FILE, or a chain of patches and FILE";
constexpr char kReverseWithChain[] =
    "option '--reverse' turns back what one patch makes, not a chain: apply each UPS patch of the chain with "
    "--reverse, the last one first";
constexpr char kFactsWithChain[] = "option '--facts' tells of one patch read, not of a chain";
constexpr char kNoFiles[] =
    "with --to it reads ZEMBRIX.PAT of the current directory, and takes no file: for a patch of two files, make their "
    "script first (zembrix-diff -o ZEMBRIX.PAT OLD NEW), then give --to";
constexpr char kFixWithTo[] = "option '--fix-checksum' goes with PATCH FILE, not with --to";
constexpr char kReverseWithTo[] = "option '--reverse' goes with PATCH FILE, not with --to";

// The codes SetConvertOption is given. None may be negative, since ReadArguments takes a negative
// code as an unknown option. Their order is free, because each row of kOptions names its own code.
enum Option { kName, kTo, kFile, kOutput, kFacts, kApply, kHeader, kReverse, kFixChecksum, kMeta };

// Each row is the long name, the letter (0 for none), whether a value follows, and the code.
// --help and --version are not listed, as ReadArguments adds them itself. Its table takes 16 rows
// at most and leaves out later ones without a word. With only 'o' having a letter, the letters
// getopt gets are ":o:".
constexpr ProgramOption kOptions[] = {
    {"name", 0, true, kName},
    {"to", 0, true, kTo},
    {"file", 0, true, kFile},
    {"output", 'o', true, kOutput},
    {"facts", 0, false, kFacts},
    {"apply", 0, true, kApply},
    {"header", 0, true, kHeader},
    {"reverse", 0, false, kReverse},
    {"fix-checksum", 0, false, kFixChecksum},
    {"meta", 0, true, kMeta},
};

// The description of the command line, made at the first call and shared by ReadArguments and
// every refusal. The last field lets options follow the operands, as in "a.ips game.bin -o out";
// getopt then moves the operands to the end of argv, which ParseConvertArguments relies on when it
// counts them.
const ProgramLine& Line() {
  // `line` holds only views of these two strings, so they are static too and must be made before
  // it.
  static const std::string help = WithFormatNames(kHelp);
  static const std::string usage = WithFormatNames(kUsage);
  static const ProgramLine line = {
      "zembrix-convert", help, usage, kOptions, static_cast<int>(std::size(kOptions)), true};
  return line;
}

// --to FORMAT: one of the table's, by name.
std::string_view SetFormat(const char* value, ConvertOptions& options) {
  // The name is looked up before anything is set, so a refused format leaves the options as they
  // were. A second --to replaces the format of the first.
  const PatchFormatRow* format = FormatNamed(value);
  if (format == nullptr) return UnknownFormatRefusal();
  options.format = format->format;
  options.toPatch = true;
  return {};
}

// --header CHOICE: one of the choices, given once (or each time the same).
std::string_view SetHeader(const char* value, ConvertOptions& options) {
  // `none` is left out on purpose of this list: it marks that no --header was given, and the
  // checks in ParseConvertArguments depend on that.
  for (HeaderChoice choice : {HeaderChoice::skip, HeaderChoice::remove, HeaderChoice::add}) {
    if (std::string_view(value) != HeaderChoiceName(choice)) continue;
    // "--header skip --header skip" passes, as the choice held equals the new one; "--header skip
    // --header add" is refused at the second, with `skip` still held.
    if (options.header != HeaderChoice::none && options.header != choice) return kHeaderTwice;
    options.header = choice;
    return {};
  }
  return kHeaderValues;
}

// ReadArguments calls this once for each option, in the order getopt finds them, with the
// ConvertOptions as `context`. It judges a value only by itself: whether options go together waits
// for ParseConvertArguments, since the one that clashes may still follow, as in "--name a --to
// ips". An empty result means to read on, any other text ends the reading as a refusal. `value` is
// used only for the options whose row takes one.
std::string_view SetConvertOption(int code, const char* value, void* context) {
  ConvertOptions& options = *static_cast<ConvertOptions*>(context);
  switch (code) {
    case kName:
      if (std::string_view problem = NameOptionProblem(value); !problem.empty()) return problem;
      options.name = value;
      // The flag, not the name, is what the later checks ask, so they need not guess from the text
      // whether --name was given.
      options.nameGiven = true;
      break;
    case kTo:
      return SetFormat(value, options);
    case kFile:
      options.file = value;
      options.fileGiven = true;
      break;
    case kOutput:
      // getopt accepts an empty value, as in "--output=". It is refused here because an empty
      // `output` later stands for no -o at all, in the check of -o against --apply.
      if (*value == '\0') return kOutputNeedsName;
      options.output = value;
      break;
    case kFacts:
      options.facts = true;
      break;
    case kApply:
      // "--apply=" arrives as an empty text, not as null, so the first character can be read
      // without a test for null.
      if (*value == '\0') return kNeedsNewName;
      options.newPath = value;
      options.apply = true;
      break;
    case kHeader:
      return SetHeader(value, options);
    case kReverse:
      options.reverse = true;
      break;
    case kFixChecksum:
      options.fixChecksum = true;
      break;
    case kMeta:
      // Noted apart from the texts, because --meta may come before --to: only after all options
      // are read is it known whether the format is ebp.
      options.metaGiven = true;
      return SetMeta(value, options.meta);
  }
  return {};
}

}  // namespace

// Reads the options, then checks that they go together, and only then takes the paths from the
// operands. Returns kArgumentsRead, or the status to end with after the message has been shown.
// `options` must come in with its defaults, because the setters turn things on and never off;
// after a refusal it may be partly filled and is not to be used.
int ParseConvertArguments(int argc, char** argv, ConvertOptions& options) {
  int operands = 0;
  int status = ReadArguments(argc, argv, Line(), SetConvertOption, &options, operands);
  // Also taken after --help and --version, which end the reading at once: the checks below are
  // then not made, and the status is 0 if the text could be written.
  if (status != kArgumentsRead) return status;
  // The operands stand together at the end of argv by now. For "zembrix-convert --reverse p.ups
  // rom.bin" argc is 4 and `operands` is 2, so the count is 2.
  int count = argc - operands;
  // The form that writes a patch returns from inside this block, so everything after it can take
  // for granted that --to was not given. The first clash found is the only one told, so the order
  // of the tests picks the message.
  if (options.toPatch) {
    if (options.nameGiven) return RefuseArguments(Line(), kNameWithTo);
    if (options.facts) return RefuseArguments(Line(), kFactsWithTo);
    if (options.apply) return RefuseArguments(Line(), kApplyWithTo);
    if (options.header != HeaderChoice::none) return RefuseArguments(Line(), kHeaderWithTo);
    if (options.reverse) return RefuseArguments(Line(), kReverseWithTo);
    if (options.fixChecksum) return RefuseArguments(Line(), kFixWithTo);
    if (options.metaGiven && options.format != PatchFormat::ebp) return RefuseArguments(Line(), kMetaWithoutEbp);
    if (count != 0) return RefuseArguments(Line(), kNoFiles);
    return kArgumentsRead;
  }
  if (options.apply && options.nameGiven) return RefuseArguments(Line(), kApplyWithName);
  if (options.apply && !options.output.empty()) return RefuseArguments(Line(), kApplyWithOutput);
  if (options.fileGiven) return RefuseArguments(Line(), kFileWithoutTo);
  // Both `remove` and `add` change the size of what is written, so they need --apply; `skip` goes
  // with a script too.
  if (!options.apply && options.header == HeaderChoice::remove) return RefuseArguments(Line(), kHeaderRemoveScript);
  if (!options.apply && options.header == HeaderChoice::add) return RefuseArguments(Line(), kHeaderAddScript);
  if (options.metaGiven) return RefuseArguments(Line(), kMetaWithoutEbp);
  // This must come before the next test: a script with one operand is told to give two files, and
  // the next test is then left to --apply alone, as a script that gets there has exactly two.
  if (!options.apply && count != 2) return RefuseArguments(Line(), kTwoFiles);
  if (count < 2) return RefuseArguments(Line(), kPatchAndFile);
  // More than two operands can only be a chain under --apply here, with count - 1 patches.
  if (count > 2 && options.reverse) return RefuseArguments(Line(), kReverseWithChain);
  if (count > 2 && options.facts) return RefuseArguments(Line(), kFactsWithChain);
  // The last operand is FILE and all before it are patches, in the order to apply them. For
  // "zembrix-convert --apply new a.ips b.ips rom" argc is 6 and `operands` is 3: the range takes
  // argv[3] and argv[4], and argv[5] is FILE.
  options.patchPaths.assign(argv + operands, argv + argc - 1);
  // There is a first patch to take, since fewer than two operands were refused above.
  options.patchPath = options.patchPaths.front();
  options.filePath = argv[argc - 1];
  return kArgumentsRead;
}
