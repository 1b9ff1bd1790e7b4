// Output to the standard descriptors, shared by the console and the failure report, and the
// seam through which an in-process driver takes that output instead.
#pragma once

#include <cstddef>

inline constexpr int kConsoleDescriptor = 2;
inline constexpr int kReportDescriptor = 1;

// Writes all `length` bytes, retrying on interruptions and short writes; false when another
// error stopped it. The console and the failure report ignore that: neither can fail.
bool WriteAll(int descriptor, const char* bytes, size_t length);

// An in-process driver (a fuzzer) can take the program's output instead of the descriptors:
// the hook receives every console line and the failure report. Null restores the real output.
using OutputHook = void (*)(int descriptor, const char* bytes, size_t length);
void SetOutputHook(OutputHook hook);
