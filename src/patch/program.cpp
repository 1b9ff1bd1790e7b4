// The command line that zembrix and zembrix-check share.
#include "patch/program.h"

#include "text/sentence.h"

int ReadRunArguments(int argc, char** argv, const ProgramLine& line, OptionSetter setOption, void* context) {
  int operands = 0;
  int status = ReadArguments(argc, argv, line, setOption, context, operands);
  if (status != kArgumentsRead || operands >= argc) return status;
  // A run that ignored it (a script named elsewhere, a misspelt option) would patch files the
  // user did not mean.
  return RefuseArguments(
      line, Sentence("unexpected argument '%s' (it runs ZEMBRIX.PAT of the current directory)", {argv[operands]}));
}
