// The entry of zembrix: runs the patch script of the current directory.
#include "io/break_stop.h"
#include "io/failure.h"
#include "io/program_start.h"
#include "patch/patch_run.h"
#include "patch/program.h"

namespace {

constexpr char kHelp[] =
    "usage: zembrix [--help | --version]\n"
    "\n"
    "Runs the patch script ZEMBRIX.PAT of the current directory (any case on disk): it opens\n"
    "the files the script names, checks their sizes, and changes single bytes only where they\n"
    "still hold the expected old value. Messages go to standard error; standard output gets one\n"
    "line only if a file operation fails. No argument names another script: change into its\n"
    "directory. To see first what a run would do, run zembrix-check there.\n"
    "\n"
    "Exit status: 0 when the run ended by itself (also with errors counted, and when there is\n"
    "no script), 2 to 162 the failure code of a failed file operation, 255 the break key,\n"
    "64 a refused argument, 1 when this help or the version could not be written or no memory\n"
    "could be had.\n"
    "\n"
    "The script's commands, every message and failure code: man zembrix\n";

constexpr ProgramLine kLine = {"zembrix", kHelp, {}, nullptr, 0, false};

// zembrix has no option of its own: getopt finds none to set.
std::string_view SetNoOption(int, const char*, void*) { return {}; }

}  // namespace

int main(int argc, char** argv) {
  EndWhenMemoryRunsOut("zembrix", kExitOutOfMemory);
  StartProgram();
  int status = ReadRunArguments(argc, argv, kLine, SetNoOption, nullptr);
  if (status != kArgumentsRead) EndProcess(status);
  PatchRun run;
  RunPatch(run);
  CheckBreak();
  EndProcess(kExitNormal);
}
