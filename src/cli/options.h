// The command line of every program of the family, read in order with getopt_long: the
// standard forms (-oFILE, --output=FILE, unambiguous abbreviations, "--" ending the options),
// --help and --version printed the same way, and every refusal one line of the program's own
// with the usage status 64.
#pragma once

#include <string_view>

#include "io/failure.h"

struct ProgramOption {
  // The long form, or null for an option of one letter alone (-1 … -9).
  const char* name;
  // The one-letter form, or 0.
  char letter;
  bool takesValue;
  // What the program's reader of options is given for it.
  int code;
};

struct ProgramLine {
  // The name in every message: "zembrix".
  const char* program;
  // Shown by --help; --version shows the name and the version.
  std::string_view help;
  // Shown after a refusal; where empty, the refusal ends "; see PROGRAM --help".
  std::string_view usage;
  const ProgramOption* options;
  int optionCount;
  // Whether options may follow the operands (zembrix-diff OLD NEW --reverse); otherwise the
  // first operand ends the options, as the first --help or --version read decides.
  bool optionsAfterOperands;
};

// Sets one option in the program's settings (`context`); returns empty, or the problem with its
// value (shown as a refusal).
using OptionSetter = std::string_view (*)(int code, const char* value, void* context);

// Reads the options, handing each to `setOption`. Returns kArgumentsRead with `operands` set to the
// first operand's index in argv, or else the status to end with: 0 after --help or --version,
// 1 when they could not be written, 64 after a refusal, which has been shown.
inline constexpr int kArgumentsRead = -1;
int ReadArguments(int argc, char** argv, const ProgramLine& line, OptionSetter setOption, void* context, int& operands);

// The refusal of -o without a name, in every program that writes to one.
inline constexpr char kOutputNeedsName[] = "option '-o' needs a file name";

// Shows "PROGRAM: problem" as a refusal of the command line and returns the usage status.
int RefuseArguments(const ProgramLine& line, std::string_view problem);

// The family's version, one for every program, the man pages and the package.
inline constexpr char kVersion[] = ZEMBRIX_VERSION;
