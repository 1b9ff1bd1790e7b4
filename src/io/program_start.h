// The start of a program of the family, and its end where memory runs out.
#pragma once

#include "host/process.h"

// Makes descriptors 0 to 2 safe, sets up the signals, the break key and the console.
void StartProgram();

// From now on an allocation that finds no room ends the program with one line, "PROGRAM: out of
// memory", and `status`, instead of an abort; an output file that is not complete is removed.
void EndWhenMemoryRunsOut(const char* program, int status);
// Ends the program so at once, for memory of its own that it could not get.
[[noreturn]] void OutOfMemory();
