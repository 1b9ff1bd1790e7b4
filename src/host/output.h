// Output to the standard descriptors, shared by the console, the failure report and what the
// programs print, and the seam through which an in-process driver takes that output instead.
#pragma once

#include <cstddef>

inline constexpr int kConsoleDescriptor = 2;
inline constexpr int kReportDescriptor = 1;

// Writes all `length` bytes to the program's own output (the console, the failure report,
// standard output), or hands them to the hook below: 0, or the host's error number that
// stopped it. The console and the failure report ignore that: neither can fail.
int WriteAll(int descriptor, const char* bytes, size_t length);

// Writes all `length` bytes to `descriptor`, retrying on interruptions and short writes, and
// waiting where another program made it non-blocking and it is full: 0, or the host's error
// number that stopped it (EPIPE, ENOSPC, EDQUOT, EIO, ...).
int WriteFully(int descriptor, const char* bytes, size_t length);

// An in-process driver (a fuzzer) can take the program's output instead of the descriptors:
// the hook receives every console line and the failure report. Null restores the real output.
using OutputHook = void (*)(int descriptor, const char* bytes, size_t length);
void SetOutputHook(OutputHook hook);
