// The entry of zembrix and zembrix-check: runs the patch script of the current directory.
#include "io/break_key.h"
#include "io/failure.h"
#include "io/process.h"
#include "patch/command_line.h"
#include "patch/notes.h"
#include "patch/patch_run.h"

int main(int argc, char** argv) {
  StartHost();
  CommandLine line;
  int status = kExitNormal;
  if (!ReadCommandLine(argc, argv, line, status)) EndProcess(status);
  PatchRun run;
  Notes notes;
  if (line.explain || line.strict) {
    notes.show = line.explain;
    PrepareNotes(notes);
    run.notes = &notes;
  }
  RunPatch(run);
  CheckBreak();
  // A failure stop or the break has ended the process already, with its own status.
  if (line.strict && (notes.scriptMissing || run.errorCount != 0 || notes.count != 0)) status = kExitNotClean;
  EndProcess(status);
}
