// The command line of zembrix and zembrix-check. With no argument the script runs; --help and
// --version touch nothing; any other argument is refused, since a run that ignored it (a
// script named elsewhere, a misspelt option) would patch files the user did not mean.
#include "patch/command_line.h"

#include <string_view>

#include "io/console.h"
#include "io/failure.h"
#include "io/file_access.h"
#include "io/output.h"
#include "text/text.h"

namespace {

// Walks the arguments from left to right until one settles the outcome: help or version text is
// written to standard output, a refusal goes to the console, and either way the caller gets an
// exit status. The dry run's options only set flags in the caller's CommandLine, and the walk goes
// on. FileAccess supplies the program name and says whether this is the dry run, so the same code
// serves both programs with different help and a different set of accepted options.
constexpr char kVersionTail[] = " 1.0.0\n";
constexpr char kPatcherHelp[] =
    "usage: zembrix [--help | --version]\n"
    "\n"
    "Runs the patch script ZEMBRIX.PAT of the current directory (any case on disk): it opens\n"
    "the files the script names, checks their sizes, and changes single bytes only where they\n"
    "still hold the expected old value. Messages go to standard error; standard output gets one\n"
    "line only if a file operation fails. No argument names another script: change into its\n"
    "directory. To see first what a run would do, run zembrix-check there.\n"
    "\n"
    "Exit status: 0 when the run ended by itself (also with errors counted, and when there is\n"
    "no script), 2 to 162 the failure code of a failed file operation, 255 the break key,\n"
    "64 a refused argument.\n"
    "\n"
    "The script's commands, every message and failure code: man zembrix\n";
constexpr char kCheckHelp[] =
    "usage: zembrix-check [--explain] [--strict] [--changes] | --help | --version\n"
    "\n"
    "Runs the patch script ZEMBRIX.PAT of the current directory exactly as zembrix would, with\n"
    "the same messages, count, verdict and exit status, and writes nothing. Run zembrix when it\n"
    "says File patched successfully.\n"
    "\n"
    "  --explain   also note, on standard error, what the script probably gets wrong and zembrix\n"
    "              does not report (zembrix-check: note: ...)\n"
    "  --strict    exit 1 unless the script is clean: not found, an error counted, or anything\n"
    "              --explain would note; a failure stop keeps its own status\n"
    "  --changes   after a run that ends by itself, list on standard output each byte it would\n"
    "              change: the file as the script names it, the offset, the old and the new\n"
    "              value in hexadecimal, separated by tabs\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: as zembrix's: 0 when the run ended by itself, 2 to 162 the failure code of a\n"
    "failed file operation, 255 the break key; 1 under --strict for a script that is not clean;\n"
    "64 a refused argument. So zembrix-check --strict && zembrix is a safe pair.\n"
    "\n"
    "What a dry run cannot know: man zembrix-check\n";
// The quote opened here, and in the next message, is closed by Refuse after the argument.
constexpr char kUnknownOption[] = ": unknown option '";
constexpr char kUnexpectedArgument[] = ": unexpected argument '";
constexpr char kNoArgument[] = " (it runs ZEMBRIX.PAT of the current directory)";
constexpr char kSeeHelp[] = "; see ";
constexpr char kHelpOption[] = " --help";
constexpr char kWritingFailed[] = ": standard output could not be written";

// `none` covers a name that fits nothing as well as an abbreviation that fits several; both are
// refused alike.
enum class Option { help, version, explain, strict, changes, none };

struct OptionName {
  std::string_view name;
  Option option;
  // In the patcher such an entry is skipped before any comparison, so `--strict` is an unknown
  // option there.
  bool dryRunOnly;
};

// The first letters all differ, so `--h` is enough for help; a new name sharing a first letter
// makes such short forms ambiguous. The help texts list the options separately and must be kept in
// step.
constexpr OptionName kOptions[] = {
    {"help", Option::help, false},    {"version", Option::version, false}, {"explain", Option::explain, true},
    {"strict", Option::strict, true}, {"changes", Option::changes, true},
};

// The option an argument names: its whole name, or an abbreviation that fits only one.
Option Find(std::string_view argument) {
  // An empty name would be the beginning of every entry, so a bare `--` is turned away here.
  if (argument.substr(0, 2) != "--" || argument.size() == 2) return Option::none;
  std::string_view name = argument.substr(2);
  Option found = Option::none;
  int matches = 0;
  for (const OptionName& o : kOptions) {
    if (o.dryRunOnly && !FileAccess::dryRun) continue;
    // A whole name wins at once, even if it were also the beginning of another entry's name.
    if (o.name == name) return o.option;
    if (o.name.substr(0, name.size()) == name) {
      found = o.option;
      ++matches;
    }
  }
  // `found` holds the last entry that fitted, so only the count tells a unique abbreviation from
  // an ambiguous one.
  return matches == 1 ? found : Option::none;
}

// For the program name zembrix and the stray argument x, the line reads: zembrix: unexpected
// argument 'x' (it runs ZEMBRIX.PAT of the current directory); see zembrix --help.
int Refuse(const char* what, std::string_view argument, const char* why) {
  Text message = Text::of(FileAccess::programName);
  message.append(what);
  message.append(argument);
  message.push('\'');
  message.append(why);
  message.append(kSeeHelp);
  message.append(FileAccess::programName);
  message.append(kHelpOption);
  Console::writeLine(message);
  return kExitUsage;
}

int Show(std::string_view text, bool withName) {
  bool written = true;
  std::string_view name = FileAccess::programName;
  if (withName) written = WriteAll(kReportDescriptor, name.data(), name.size());
  // A failed first write skips the second, and its failure is kept.
  written = written && WriteAll(kReportDescriptor, text.data(), text.size());
  if (written) return kExitNormal;
  // Standard output has just failed, so the complaint goes through the console.
  Text message = Text::of(FileAccess::programName);
  message.append(kWritingFailed);
  Console::writeLine(message);
  return kExitOutputFailed;
}

}  // namespace

// `exitStatus` is set only on the paths that return false; flags set by earlier arguments stay in
// `line` even then.
bool ReadCommandLine(int argc, char** argv, CommandLine& line, int& exitStatus) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // Only the first `--` is swallowed. After it even `--help` or another `--` is refused as an
    // unexpected argument.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // The empty test must come before the look at the first character. A lone `-` passes on to
    // Find and is refused as an unknown option.
    if (optionsEnded || argument.empty() || argument[0] != '-') {
      exitStatus = Refuse(kUnexpectedArgument, argument, kNoArgument);
      return false;
    }
    switch (Find(argument)) {
      case Option::help:
        // Later arguments are never looked at: `--help x` shows the help, while `x --help` is
        // refused.
        exitStatus = Show(FileAccess::dryRun ? kCheckHelp : kPatcherHelp, false);
        return false;
      case Option::version:
        exitStatus = Show(kVersionTail, true);
        return false;
      case Option::explain:
        line.explain = true;
        break;
      case Option::strict:
        line.strict = true;
        break;
      case Option::changes:
        line.changes = true;
        break;
      case Option::none:
        exitStatus = Refuse(kUnknownOption, argument, "");
        return false;
    }
  }
  // Reached with no arguments, or when each one was a dry run option or the `--` mark.
  return true;
}
