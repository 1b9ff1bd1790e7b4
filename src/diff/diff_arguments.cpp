// The command line of zembrix-diff.
#include <getopt.h>

#include <string>
#include <string_view>

#include "diff/diff_run.h"
#include "io/file_names.h"
#include "io/stream_files.h"

namespace {

constexpr char kProgram[] = "zembrix-diff";
constexpr char kUsage[] = "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW";
constexpr char kVersion[] = "zembrix-diff 1.0.0\n";
constexpr char kHelp[] =
    "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n"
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
    "Exit status: 0 when the script was written, 1 on a problem with the files, 2 on a usage\n"
    "error.\n";
constexpr char kNeedsFileName[] = "option '-o' needs a file name";
constexpr char kDriveName[] =
    "option '--name': a name that begins with a letter and ':' is read by the patcher as a drive";
constexpr char kTooFewFiles[] = "expected two files, OLD and NEW";
constexpr char kTooManyFiles[] = "too many files: expected OLD and NEW";
constexpr char kWritingFailed[] = "writing to standard output failed: ";

enum OptionCode { kName = 256, kReverse, kHelpOption, kVersionOption };

constexpr option kOptions[] = {
    {"name", required_argument, nullptr, kName},       {"reverse", no_argument, nullptr, kReverse},
    {"output", required_argument, nullptr, 'o'},       {"help", no_argument, nullptr, kHelpOption},
    {"version", no_argument, nullptr, kVersionOption}, {nullptr, 0, nullptr, 0},
};

// The usage line after the problem, which getopt has already shown when `problem` is empty.
int UsageError(std::string_view problem) {
  if (!problem.empty()) ShowError(std::string(kProgram) + ": " + std::string(problem));
  ShowError(kUsage);
  return kDiffUsage;
}

// Help and version are output like any other: a failed write is a failure.
int Show(std::string_view text) {
  OutputStream out;
  Put(out, text);
  if (CommitOutput(out)) return kDiffOk;
  ShowError(std::string(kProgram) + ": " + kWritingFailed + out.why);
  return kDiffFailed;
}

}  // namespace

bool ParseDiffArguments(int argc, char** argv, DiffOptions& options, int& exitStatus) {
  // getopt names the program in its messages by argv[0]; every other message says zembrix-diff.
  static std::string name = kProgram;
  argv[0] = name.data();
  optind = 1;
  for (;;) {
    int code = getopt_long(argc, argv, "o:", kOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case kName:
        if (NamesADrive(optarg)) {
          exitStatus = UsageError(kDriveName);
          return false;
        }
        options.name = optarg;
        options.nameGiven = true;
        break;
      case kReverse:
        options.reverse = true;
        break;
      case 'o':
        if (*optarg == '\0') {
          exitStatus = UsageError(kNeedsFileName);
          return false;
        }
        options.output = optarg;
        break;
      case kHelpOption:
        exitStatus = Show(kHelp);
        return false;
      case kVersionOption:
        exitStatus = Show(kVersion);
        return false;
      default:
        exitStatus = UsageError("");
        return false;
    }
  }
  int operands = argc - optind;
  if (operands != 2) {
    exitStatus = UsageError(operands < 2 ? kTooFewFiles : kTooManyFiles);
    return false;
  }
  options.oldPath = argv[optind];
  options.newPath = argv[optind + 1];
  return true;
}
