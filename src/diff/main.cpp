// The entry of zembrix-diff: writes the patch script that turns OLD into NEW.
#include "cli/options.h"
#include "diff/diff_run.h"
#include "host/process.h"
#include "io/exit_status.h"
#include "io/program_start.h"

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  CleanUpOnEndingSignals();
  EndWhenMemoryRunsOut("zembrix-diff", kExitProblem);
  DiffOptions options;
  int status = ParseDiffArguments(argc, argv, options);
  if (status != kArgumentsRead) return status;
  if (options.chain) return MakeChainPatch(options);
  return options.toPatch ? MakeDiffPatch(options) : RunDiff(options);
}
