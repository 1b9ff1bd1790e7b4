// Script names of files, looked up on the host without regard to the case of a to z.
#pragma once

#include <string_view>

#include "io/failure.h"
#include "text/text.h"

// Only this many bytes of a name take part; a NUL ends a name earlier.
inline constexpr int kNameLimit = 79;

struct HostPath {
  char bytes[2 * kNameLimit + 4];
};

// True when the two names are the same once a to z are read as A to Z.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// True when `name` begins with a drive prefix, a letter and ":", which no name on this host
// can have: it yields code 3.
bool NamesADrive(std::string_view name);

// True for the bytes that separate directories in a name: "\\" and "/".
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part of `name` that is used to open a file: up to its first NUL, at most 79 bytes.
Text UsableName(const Text& name);

// Finds the host path of a script name: `\` and `/` separate directories, a leading one
// starts at the root, and each component is matched exactly or else by its one entry that
// matches when case is ignored. Returns the failure code of a name that cannot name a file.
FailureCode ResolveName(const Text& name, HostPath& path);
