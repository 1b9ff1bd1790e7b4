// The entry of zembrix-convert: a binary patch to a script, or a script to a binary patch.
#include "cli/options.h"
#include "convert/convert.h"
#include "io/exit_status.h"
#include "io/program_start.h"

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  EndWhenMemoryRunsOut("zembrix-convert", kExitProblem);
  ConvertOptions options;
  int status = ParseConvertArguments(argc, argv, options);
  if (status != kArgumentsRead) return status;
  if (options.toPatch) return ConvertToPatch(options);
  return options.apply ? ApplyToFile(options) : ConvertToScript(options);
}
