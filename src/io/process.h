// Start and end of the process: safe standard descriptors, signals, and the one exit.
#pragma once

// Makes descriptors 0 to 2 safe, sets up the signals, the break key and the console.
void StartHost();

// Opens each of the descriptors 0 to 2 that is closed on /dev/null, so that no file the program
// opens is taken for one of them, and remembers whether standard output was closed. StartHost
// does this first; zembrix-diff and zembrix-convert, whose output is their work and which take
// no break key, do it alone.
void OpenStandardDescriptors();
// Whether standard output was closed when the program started: output meant for it would go
// into the /dev/null that stands there now.
bool StandardOutputWasClosed();

// From now on an allocation that finds no room ends the program with one line, "PROGRAM: out of
// memory", and `status`, instead of an abort; an output file that is not complete is removed.
void EndWhenMemoryRunsOut(const char* program, int status);
// Ends the program so at once, for memory of its own that it could not get.
[[noreturn]] void OutOfMemory();

// Ends the process with `status`. Every end of the program comes through here.
[[noreturn]] void EndProcess(int status);

// An in-process driver (a test or a fuzzer) can take over the end of the process: the hook
// is called with the exit status instead of ending the process, and must not return (it
// jumps back to the driver). Null restores the real exit.
using EndHook = void (*)(int status);
void SetEndHook(EndHook hook);
