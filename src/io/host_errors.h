// Mapping of host error numbers onto the program's failure codes.
#pragma once

#include "io/failure.h"

enum class FileOperation { open, read, write, flush, close, other };

FailureCode FailureFromErrno(int error, FileOperation operation);
