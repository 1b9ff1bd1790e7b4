// The process's own start and end: safe standard descriptors, and the one exit.
#pragma once

// Opens each of the descriptors 0 to 2 that is closed on /dev/null, so that no file the program
// opens is taken for one of them, and remembers whether standard output was closed. Programs
// that take the break key do this in StartProgram; zembrix-diff and zembrix-convert, whose
// output is their work and which take no break key, do it alone.
void OpenStandardDescriptors();
// Whether standard output was closed when the program started: output meant for it would go
// into the /dev/null that stands there now.
bool StandardOutputWasClosed();

// Ends the process with `status`. Every end of the program comes through here.
[[noreturn]] void EndProcess(int status);

// An in-process driver (a test or a fuzzer) can take over the end of the process: the hook
// is called with the exit status instead of ending the process, and must not return (it
// jumps back to the driver). Null restores the real exit.
using EndHook = void (*)(int status);
void SetEndHook(EndHook hook);

// What is to be removed where the program ends at once, from a signal handler (a file it reads
// whole was cut short under its mapping): the output it was writing. Set by the files that
// write it; it must be safe in a signal handler.
using SuddenEndCleanup = void (*)();
void SetSuddenEndCleanup(SuddenEndCleanup hook);
void CleanUpForSuddenEnd();
// The programs that make files take no break key: from now on the break key, and every signal
// whose default action ends the program, first remove the output under way (CleanUpForSuddenEnd)
// and give the terminal back, and the program then dies of that signal as it would have.
void CleanUpOnEndingSignals();
// Holds back the signals that come from outside (the break key, SIGTERM, ...) while `hold`, so
// that a file made and noted for CleanUpForSuddenEnd is never made without being noted; those
// that came are acted on once they are let through again.
void HoldOutsideSignals(bool hold);
