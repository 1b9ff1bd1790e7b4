// The entry of zembrix-check: runs the patch script of the current directory as zembrix would,
// writing nothing, and with its options notes what the script gets wrong or lists the bytes
// it would change.
#include <iterator>

#include "check/changes.h"
#include "check/check_messages.h"
#include "check/notes.h"
#include "io/break_stop.h"
#include "io/console.h"
#include "io/failure.h"
#include "io/program_start.h"
#include "patch/patch_run.h"
#include "patch/program.h"

namespace {

constexpr char kHelp[] =
    "usage: zembrix-check [--explain] [--strict] [--changes] | --help | --version\n"
    "\n"
    "Runs the patch script ZEMBRIX.PAT of the current directory exactly as zembrix would, with\n"
    "the same messages, count, verdict and exit status, and writes nothing. Run zembrix when it\n"
    "says File patched successfully.\n"
    "\n"
    "  --explain   also note, on standard error, what the script probably gets wrong and zembrix\n"
    "              does not report (zembrix-check: note: ...)\n"
    "  --strict    exit 1 where the script is not found, an error is counted, or --explain would\n"
    "              note anything (the notes are shown only with --explain), so that 0 means a\n"
    "              clean script; a failure stop and the break key keep their own status\n"
    "  --changes   after a run that ends by itself, list on standard output each byte it would\n"
    "              change: the file as the script names it, the offset, the old and the new\n"
    "              value in hexadecimal, separated by tabs\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: as zembrix's: 0 when the run ended by itself, 2 to 162 the failure code of a\n"
    "failed file operation, 255 the break key, 64 a refused argument, 1 when this help, the\n"
    "version or the list of changes could not be written or no memory could be had; and 1\n"
    "under --strict for a script that is not clean. So zembrix-check --strict && zembrix is a\n"
    "safe pair.\n"
    "\n"
    "What a dry run cannot know: man zembrix-check\n";

enum Option { kExplain, kStrict, kChanges };

constexpr ProgramOption kOptions[] = {
    {"explain", 0, false, kExplain},
    {"strict", 0, false, kStrict},
    {"changes", 0, false, kChanges},
};
constexpr ProgramLine kLine = {"zembrix-check", kHelp, {}, kOptions, static_cast<int>(std::size(kOptions)), false};

// What the dry run keeps beside the run: its options, notes and list of changes.
struct Check {
  bool explain = false;
  bool strict = false;
  bool listChanges = false;
  Notes notes;
  RunChanges changes;
  // The name the current target was opened by, for the list of changes and the notes.
  Text targetName;
};

std::string_view SetCheckOption(int code, const char*, void* context) {
  Check& check = *static_cast<Check*>(context);
  if (code == kExplain) check.explain = true;
  if (code == kStrict) check.strict = true;
  if (code == kChanges) check.listChanges = true;
  return {};
}

bool TakesNotes(const Check& check) { return check.explain || check.strict; }

RunHooks CheckHooks(Check& check) {
  RunHooks hooks;
  hooks.context = &check;
  hooks.scriptMissing = [](void* context, PatchRun&) {
    Check& check = *static_cast<Check*>(context);
    if (TakesNotes(check)) NoteMissingScript(check.notes);
  };
  hooks.targetOpened = [](void* context, PatchRun&, const Text& name) {
    static_cast<Check*>(context)->targetName = name;
  };
  hooks.byteRead = [](void* context, PatchRun&, uint32_t, uint8_t byte) {
    Check& check = *static_cast<Check*>(context);
    if (TakesNotes(check)) NoteByteRead(check.notes, byte);
  };
  hooks.byteWritten = [](void* context, PatchRun& run, uint32_t offset, uint8_t before, uint8_t now) {
    Check& check = *static_cast<Check*>(context);
    if (check.listChanges) RecordWrite(check.changes, run, check.targetName, offset, before, now);
  };
  hooks.lineDone = [](void* context, PatchRun& run, int32_t errorsBefore, bool wasCommand) {
    Check& check = *static_cast<Check*>(context);
    if (TakesNotes(check)) NoteLine(check.notes, run, check.targetName, errorsBefore, wasCommand);
  };
  hooks.scriptEnded = [](void* context, PatchRun& run) {
    Check& check = *static_cast<Check*>(context);
    if (TakesNotes(check)) NoteScriptEnd(check.notes, run);
  };
  return hooks;
}

// After a run that ended by itself: the list of changes, and the status to end with.
int FinishCheck(Check& check, const PatchRun& run) {
  int status = kExitNormal;
  if (check.strict && (check.notes.scriptMissing || run.errorCount != 0 || check.notes.count != 0)) {
    status = kExitNotClean;
  }
  if (check.listChanges && !ListChanges(check.changes)) {
    Console::writeLine(Text::of(kChangesNotWritten));
    status = kExitOutputFailed;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  EndWhenMemoryRunsOut("zembrix-check", kExitOutOfMemory);
  StartProgram();
  Check check;
  int status = ReadRunArguments(argc, argv, kLine, SetCheckOption, &check);
  if (status != kArgumentsRead) EndProcess(status);
  if (TakesNotes(check)) {
    check.notes.show = check.explain;
    PrepareNotes(check.notes);
  }
  RunHooks hooks = CheckHooks(check);
  PatchRun run;
  run.hooks = &hooks;
  RunPatch(run);
  CheckBreak();
  // A failure stop or the break has ended the process already, with its own status.
  EndProcess(FinishCheck(check, run));
}
