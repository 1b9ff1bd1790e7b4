// Failure codes, the call-site locations and the failure stop.
#pragma once

#include <cstdint>

#include "io/exit_status.h"
#include "text/text.h"

using FailureCode = uint16_t;

inline constexpr FailureCode kNoFailure = 0;
inline constexpr FailureCode kFileNotFound = 2;
inline constexpr FailureCode kPathNotFound = 3;
inline constexpr FailureCode kTooManyOpenFiles = 4;
inline constexpr FailureCode kAccessDenied = 5;
inline constexpr FailureCode kInvalidHandle = 6;
inline constexpr FailureCode kSharingViolation = 32;
inline constexpr FailureCode kDiskReadError = 100;
inline constexpr FailureCode kDiskWriteError = 101;
inline constexpr FailureCode kFileNotOpen = 103;
inline constexpr FailureCode kWriteProtected = 150;
inline constexpr FailureCode kDriveNotReady = 152;
inline constexpr FailureCode kInvalidCommand = 153;
inline constexpr FailureCode kSeekError = 156;
inline constexpr FailureCode kWriteFault = 160;
inline constexpr FailureCode kReadFault = 161;
inline constexpr FailureCode kGeneralFailure = 162;

// Every call site that hands a failure code on has its own fixed location, shown in the
// failure report as two groups of four hexadecimal digits: the unit, then the site.
enum class Location : uint32_t {
  scriptOpen = 0x0001'0010,      // patch run: opening the script
  scriptAtEnd = 0x0001'0020,     // patch run: the end-of-script test
  scriptReadLine = 0x0001'0030,  // patch run: reading a line
  scriptClose = 0x0001'0040,     // patch run: closing the script at the end
  endTargetClose = 0x0001'0050,  // patch run: closing the target at the end
  filenameClose = 0x0002'0010,   // FILENAME: closing the previous target
  filenameOpen = 0x0002'0020,    // FILENAME: opening the new target
  filesizeSize = 0x0002'0030,    // FILESIZE: the size query
  patchSeek = 0x0003'0010,       // PATCHBYTE: moving to the offset
  patchRead = 0x0003'0020,       // PATCHBYTE: reading the old byte
  patchSeekBack = 0x0003'0030,   // PATCHBYTE: moving back to the offset
  patchWrite = 0x0003'0040,      // PATCHBYTE: writing the new byte
  probeClose = 0x0004'0010,      // probe: closing the probed file
};

// Ends the program with the failure report if `code` is not kNoFailure.
void checkFailure(FailureCode code, Location location);

// Writes the failure report to standard output and ends the process with the code's low
// eight bits as exit status.
[[noreturn]] void failureStop(FailureCode code, Location location);

// Sends the failure report to the console (standard error) instead, for a program whose
// standard output carries what it makes (zembrix-convert --to).
void SendReportToConsole();

// The report line: "Runtime error NNN at SSSS:OOOO." and a line feed.
Text FailureReport(FailureCode code, Location location);
