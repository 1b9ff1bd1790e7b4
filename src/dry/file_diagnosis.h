// Why a name the script gives cannot be opened for reading and writing, for the dry run's
// notes: the patcher's message says only "not found or is write protected". Nothing here
// writes, creates or keeps a file open.
#pragma once

#include <string>

#include "text/text.h"

// The reason a file that exists cannot be opened ("is a directory", "is read-only", ...), the
// names on disk that match it when case is ignored where several do, or empty where the file
// is simply missing.
std::string WhyNotOpenable(const Text& name);

// The bytes of the named file as they are now, for a read of the script apart from the run's;
// false where it cannot be read.
bool ReadAsItIs(const Text& name, std::string& bytes);
