// The entry of zembrix-convert: a binary patch to a script, or a script to a binary patch.
#include "cli/options.h"
#include "convert/convert.h"
#include "host/process.h"
#include "io/exit_status.h"
#include "io/program_start.h"

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  CleanUpOnEndingSignals();
  EndWhenMemoryRunsOut("zembrix-convert", kExitProblem);
  ConvertOptions options;
  int status = ParseConvertArguments(argc, argv, options);
  if (status != kArgumentsRead) return status;
  if (options.toPatch) return ConvertToPatch(options);
  if (!options.apply) return ConvertToScript(options);
  return options.patchPaths.size() > 1 ? ApplyChainToFile(options) : ApplyToFile(options);
}
