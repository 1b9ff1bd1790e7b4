// A file opened by the name a script gives it, and what the run needs to know of it: the one
// open sequence of the script reader and the target file.
#pragma once

#include <cstdint>

#include "host/host_platform.h"
#include "io/failure.h"
#include "text/text.h"

enum class OpenFor { reading, readingAndWriting };

struct OpenedFile {
  int descriptor = -1;
  // What fstat told; where it told nothing, the file is of no kind and has no identity.
  bool regular = false;
  bool blockDevice = false;
  uint64_t size = 0;
  FileIdentity identity;
  // Whether the descriptor can seek: a pipe or a socket cannot.
  bool canSeek = false;
};

// Looks the name up as the script's names are looked up and opens the file; it never creates
// one. On a failure nothing is open and the code says why.
FailureCode OpenNamed(const Text& name, OpenFor use, OpenedFile& file);

// Closes a file that OpenNamed opened, if it is open.
void CloseOpened(OpenedFile& file);

// What the host tells of the file already open on `descriptor`.
OpenedFile DescribeOpen(int descriptor);
