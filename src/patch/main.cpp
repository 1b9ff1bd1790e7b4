// The entry of zembrix: runs the patch script of the current directory. No argument is read.
#include "io/break_key.h"
#include "io/failure.h"
#include "io/process.h"
#include "patch/patch_run.h"

int main() {
  StartHost();
  PatchRun run;
  RunPatch(run);
  CheckBreak();
  EndProcess(kExitNormal);
}
