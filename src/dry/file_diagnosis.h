// Why a name the script gives cannot be opened for reading and writing, for the dry run's
// notes: the patcher's message says only "not found or is write protected". Nothing here
// writes, creates or keeps a file open.
#pragma once

#include <string>
#include <vector>

#include "text/text.h"

// What stands in the way of opening a file that is there; zembrix-check's notes tell it.
struct OpenObstacle {
  enum class Kind {
    // Nothing the host tells: the file is simply missing, or opens.
    none,
    directory,
    readOnly,
    readOnlyFileSystem,
    runningProgram,
    // Several names on disk match the name when case is ignored (`twins`, sorted).
    caseTwins,
    // The open failed for another reason, the host's error number `error`.
    hostError,
  };
  Kind kind = Kind::none;
  std::vector<std::string> twins = {};
  int error = 0;
};

// What keeps the named file from opening for reading and writing.
OpenObstacle WhyNotOpenable(const Text& name);

// The bytes of the named file as they are now, for a read of the script apart from the run's;
// false where it cannot be read.
bool ReadAsItIs(const Text& name, std::string& bytes);
