// Script names of files, looked up on the host without regard to the case of a to z.
#pragma once

#include <string_view>

#include "io/failure.h"
#include "text/script_format.h"
#include "text/text.h"

// The host's path of a script name, NUL-terminated. It is never longer than the name's usable
// part: each component keeps its length (the entry found by case has the same), and each run of
// separators becomes one "/". Twice that, and a few bytes, leave room to spare.
struct HostPath {
  char bytes[2 * kNameLimit + 4];
};

// True when the two names are the same once a to z are read as A to Z.
bool SameIgnoringCase(std::string_view name, std::string_view other);

// The part of `name` that is used to open a file: up to its first NUL, at most 79 bytes.
Text UsableName(const Text& name);

// Finds the host path of a script name: `\` and `/` separate directories, a leading one
// starts at the root, and each component is matched exactly or else by its one entry that
// matches when case is ignored. Returns the failure code of a name that cannot name a file.
FailureCode ResolveName(const Text& name, HostPath& path);
