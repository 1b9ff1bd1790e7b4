// The command line that zembrix and zembrix-check share: their options, and no operand.
#pragma once

#include "cli/options.h"

// The reading of the command line that both programs share: options as `line` lists them,
// and no operand, since no argument names another script. Returns kArgumentsRead or the
// status to end with.
int ReadRunArguments(int argc, char** argv, const ProgramLine& line, OptionSetter setOption, void* context);
