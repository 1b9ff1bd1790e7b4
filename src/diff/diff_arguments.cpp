// The command line of zembrix-diff.
#include <iterator>
#include <string_view>

#include "cli/options.h"
#include "diff/diff_problems.h"
#include "diff/diff_run.h"
#include "text/script_format.h"

namespace {

constexpr char kHelp[] =
    "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n"
    "       zembrix-diff --help | --version\n"
    "\n"
    "Writes the zembrix patch script (ZEMBRIX.PAT) that turns OLD into NEW, two files of the\n"
    "same size: a FILENAME line, a FILESIZE line and one PATCHBYTE line per differing byte.\n"
    "The script goes to standard output unless -o is given.\n"
    "\n"
    "  --name NAME           the file name the script patches (default: the last component\n"
    "                        of OLD)\n"
    "  --reverse             write the script that turns NEW back into OLD\n"
    "  -o FILE, --output=FILE\n"
    "                        write the script to FILE, which appears only when it is complete\n"
    "  --help                show this help\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 when the script was written, 1 on a problem with the files (also when no\n"
    "memory could be had, or this help could not be written), 64 on a usage error.\n";
constexpr char kUsage[] = "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW | --help | --version";

enum Option { kName, kReverse, kOutput };

constexpr ProgramOption kOptions[] = {
    {"name", 0, true, kName},
    {"reverse", 0, false, kReverse},
    {"output", 'o', true, kOutput},
};
constexpr ProgramLine kLine = {"zembrix-diff", kHelp, kUsage, kOptions, static_cast<int>(std::size(kOptions)), true};

std::string_view SetDiffOption(int code, const char* value, void* context) {
  DiffOptions& options = *static_cast<DiffOptions*>(context);
  switch (code) {
    case kName:
      if (std::string_view problem = NameOptionProblem(value); !problem.empty()) return problem;
      options.name = value;
      options.nameGiven = true;
      break;
    case kReverse:
      options.reverse = true;
      break;
    case kOutput:
      if (*value == '\0') return kOutputNeedsName;
      options.output = value;
      break;
  }
  return {};
}

}  // namespace

int ParseDiffArguments(int argc, char** argv, DiffOptions& options) {
  int operands = 0;
  int status = ReadArguments(argc, argv, kLine, SetDiffOption, &options, operands);
  if (status != kArgumentsRead) return status;
  if (argc - operands != 2) return RefuseArguments(kLine, argc - operands < 2 ? kTooFewFiles : kTooManyFiles);
  options.oldPath = argv[operands];
  options.newPath = argv[operands + 1];
  return kArgumentsRead;
}
