// The failure stop: the one way a failed file operation ends the program.
#include "io/failure.h"

#include "io/break_key.h"
#include "io/host_io.h"
#include "io/process.h"

void checkFailure(FailureCode code, Location location) {
  if (code != kNoFailure) failureStop(code, location);
}

size_t FailureReport(FailureCode code, Location location, char* out) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  static constexpr char kLead[] = "Runtime error ";
  size_t n = 0;
  for (const char* p = kLead; *p != '\0'; ++p) out[n++] = *p;
  unsigned low = code & 0xFFu;
  out[n++] = static_cast<char>('0' + low / 100);
  out[n++] = static_cast<char>('0' + low / 10 % 10);
  out[n++] = static_cast<char>('0' + low % 10);
  for (const char* p = " at "; *p != '\0'; ++p) out[n++] = *p;
  uint32_t value = static_cast<uint32_t>(location);
  for (int shift = 28; shift >= 0; shift -= 4) {
    out[n++] = kHexDigits[(value >> shift) & 0xFu];
    if (shift == 16) out[n++] = ':';
  }
  out[n++] = '.';
  out[n++] = '\n';
  return n;
}

void failureStop(FailureCode code, Location location) {
  // A break pressed before the failure still wins, as it would after any console output.
  CheckBreak();
  char report[kFailureReportSize];
  size_t length = FailureReport(code, location, report);
  WriteAll(kReportDescriptor, report, length);
  EndProcess(code & 0xFF);
}
