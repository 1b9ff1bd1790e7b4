// The entry of zembrix-diff: writes the patch script that turns OLD into NEW.
#include "diff/diff_run.h"

int main(int argc, char** argv) {
  DiffOptions options;
  int status = kDiffOk;
  if (!ParseDiffArguments(argc, argv, options, status)) return status;
  return RunDiff(options);
}
