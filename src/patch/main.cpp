// The entry of zembrix and zembrix-check: runs the patch script of the current directory.
#include "io/break_key.h"
#include "io/console.h"
#include "io/failure.h"
#include "io/file_access.h"
#include "io/process.h"
#include "patch/changes.h"
#include "patch/command_line.h"
#include "patch/notes.h"
#include "patch/patch_run.h"

namespace {

constexpr char kChangesNotWritten[] = ": the list of changes could not be written to standard output";

}  // namespace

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
  Changes changes;
  if (line.changes) run.changes = &changes;
  RunPatch(run);
  CheckBreak();
  // A failure stop or the break has ended the process already, with its own status.
  if (line.strict && (notes.scriptMissing || run.errorCount != 0 || notes.count != 0)) status = kExitNotClean;
  if (line.changes && !ListChanges(changes)) {
    Text message = Text::of(FileAccess::programName);
    message.append(kChangesNotWritten);
    Console::writeLine(message);
    status = kExitOutputFailed;
  }
  EndProcess(status);
}
