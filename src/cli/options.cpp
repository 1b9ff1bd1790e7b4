// The command line of every program of the family, read with getopt_long.
#include "cli/options.h"

#include <getopt.h>

#include <cstring>
#include <string>

#include "host/output.h"
#include "io/console.h"
#include "text/sentence.h"
#include "text/text.h"

namespace {

constexpr int kMostOptions = 16;
// getopt gives a long option as this plus its index in the table, a letter as itself: so a
// refusal tells which of the two it was reading.
constexpr int kLongCode = 256;

// getopt's table: the program's options, then --help and --version.
struct GetoptTable {
  option longs[kMostOptions + 3];
  std::string letters;
  int help;
  int version;
};

void MakeGetoptTable(const ProgramLine& line, GetoptTable& table) {
  // "+": the first operand ends the options; ":": a missing value is told from an unknown one.
  table.letters = line.optionsAfterOperands ? ":" : "+:";
  int count = 0;
  int index = 0;
  for (; index < line.optionCount && index < kMostOptions; ++index) {
    const ProgramOption& given = line.options[index];
    if (given.name != nullptr) {
      table.longs[count++] = {given.name, given.takesValue ? required_argument : no_argument, nullptr,
                              kLongCode + index};
    }
    if (given.letter != 0) {
      table.letters += given.letter;
      if (given.takesValue) table.letters += ':';
    }
  }
  table.help = kLongCode + index;
  table.longs[count++] = {"help", no_argument, nullptr, table.help};
  table.version = kLongCode + index + 1;
  table.longs[count++] = {"version", no_argument, nullptr, table.version};
  table.longs[count] = {nullptr, 0, nullptr, 0};
}

// The code the program gave the option getopt found, or -1.
int OptionCodeOf(const ProgramLine& line, int found) {
  if (found >= kLongCode) return line.options[found - kLongCode].code;
  for (int i = 0; i < line.optionCount; ++i) {
    if (line.options[i].letter == found) return line.options[i].code;
  }
  return -1;
}

// The help or the version on standard output; where it cannot be written, the program says so.
int PrintAnswer(const ProgramLine& line, std::string_view text) {
  int error = WriteAll(kReportDescriptor, text.data(), text.size());
  if (error == 0) return kExitNormal;
  Console::writeLine(
      Text::of(Sentence("%s: standard output could not be written: %s", {line.program, std::strerror(error)})));
  return kExitOutputFailed;
}

// The argument getopt refused: a letter as "-x" (also found inside "-rx"), a long option as
// the word it was read from.
std::string RefusedArgument(char** argv, int argc) {
  if (optopt > 0 && optopt < kLongCode) return std::string("-") + static_cast<char>(optopt);
  return optind > 0 && optind <= argc ? argv[optind - 1] : "";
}

}  // namespace

int RefuseArguments(const ProgramLine& line, std::string_view problem) {
  // Without a usage line to show, the refusal says where the forms are told.
  if (line.usage.empty()) {
    Console::writeLine(Text::of(Sentence("%s: %s; see %s --help", {line.program, problem, line.program})));
    return kExitUsage;
  }
  Console::writeLine(Text::of(Sentence("%s: %s", {line.program, problem})));
  Console::writeText(line.usage);
  return kExitUsage;
}

int ReadArguments(int argc, char** argv, const ProgramLine& line, OptionSetter setOption, void* context,
                  int& operands) {
  GetoptTable table;
  MakeGetoptTable(line, table);
  // Every refusal is the program's own line, not getopt's.
  opterr = 0;
  optind = 0;
  for (;;) {
    optopt = 0;
    int found = getopt_long(argc, argv, table.letters.c_str(), table.longs, nullptr);
    if (found == -1) break;
    if (found == table.help) return PrintAnswer(line, line.help);
    if (found == table.version) return PrintAnswer(line, Sentence("%s %s\n", {line.program, kVersion}));
    if (found == ':')
      return RefuseArguments(line, Sentence("option '%s' needs a value", {RefusedArgument(argv, argc)}));
    int code = found == '?' ? -1 : OptionCodeOf(line, found);
    if (code < 0) return RefuseArguments(line, Sentence("unknown option '%s'", {RefusedArgument(argv, argc)}));
    std::string_view problem = setOption(code, optarg, context);
    if (!problem.empty()) return RefuseArguments(line, problem);
  }
  operands = optind;
  return kArgumentsRead;
}
