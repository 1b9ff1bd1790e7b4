// Start and end of the process: safe standard descriptors, signals, and the one exit.
#pragma once

// Makes descriptors 0 to 2 safe, sets up the signals, the break key and the console.
void StartHost();

// Ends the process with `status`. Every end of the program comes through here.
[[noreturn]] void EndProcess(int status);

// An in-process driver (a test or a fuzzer) can take over the end of the process: the hook
// is called with the exit status instead of ending the process, and must not return (it
// jumps back to the driver). Null restores the real exit.
using EndHook = void (*)(int status);
void SetEndHook(EndHook hook);
