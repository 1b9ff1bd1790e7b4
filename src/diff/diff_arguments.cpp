// The command line of zembrix-diff.
#include <string_view>

#include "diff/diff_run.h"
#include "io/stream_files.h"

namespace {

constexpr char kUsage[] = "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW";
constexpr char kVersion[] = "zembrix-diff 1.0.0\n";
constexpr char kHelp[] =
    "usage: zembrix-diff [--name NAME] [--reverse] [-o FILE] OLD NEW\n"
    "\n"
    "Writes the zembrix patch script (ZEMBRIX.PAT) that turns OLD into NEW, two files of the\n"
    "same size: a FILENAME line, a FILESIZE line and one PATCHBYTE line per differing byte.\n"
    "\n"
    "  --name NAME   the file name the script patches (default: the last component of OLD)\n"
    "  --reverse     write the script that turns NEW back into OLD\n"
    "  -o FILE       write the script to FILE, which appears only when it is complete\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 when the script was written, 1 on a problem with the files, 2 on a usage\n"
    "error.\n";

int UsageError(const std::string& problem) {
  ShowError("zembrix-diff: " + problem + " (" + kUsage + ")");
  return kDiffUsage;
}

void Show(OutputStream& out, std::string_view text) {
  Put(out, text);
  CommitOutput(out);
}

}  // namespace

int ParseDiffArguments(int argc, char** argv, DiffOptions& options) {
  std::string operands[2];
  int count = 0;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool takesValue = false;
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      if (arg == "--help" || arg == "--version") {
        OutputStream out;
        OpenOutput("", out);
        Show(out, arg == "--help" ? kHelp : kVersion);
        return kDiffOk;
      }
      if (arg == "--reverse") {
        options.reverse = true;
        continue;
      }
      std::string_view option = arg.substr(0, arg.find('='));
      if (option != "--name" && option != "-o" && option != "--output") {
        return UsageError("unknown option '" + std::string(arg) + "'");
      }
      takesValue = true;
      if (option.size() < arg.size()) {
        value = arg.substr(option.size() + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return UsageError("option '" + std::string(arg) + "' needs a value");
      }
      if (option == "--name") {
        options.name = std::string(value);
        options.nameGiven = true;
      } else {
        if (value.empty()) return UsageError("option '" + std::string(option) + "' needs a file name");
        options.output = std::string(value);
      }
    }
    if (takesValue) continue;
    if (count == 2) return UsageError("too many files: expected OLD and NEW");
    operands[count++] = std::string(arg);
  }
  if (count < 2) return UsageError("expected two files, OLD and NEW");
  options.oldPath = operands[0];
  options.newPath = operands[1];
  return -1;
}
