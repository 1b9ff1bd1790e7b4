// The entry of zembrix and zembrix-check: runs the patch script of the current directory.
#include "io/break_key.h"
#include "io/failure.h"
#include "io/process.h"
#include "patch/command_line.h"
#include "patch/patch_run.h"

int main(int argc, char** argv) {
  StartHost();
  int status = kExitNormal;
  if (!ReadCommandLine(argc, argv, status)) EndProcess(status);
  PatchRun run;
  RunPatch(run);
  CheckBreak();
  EndProcess(kExitNormal);
}
