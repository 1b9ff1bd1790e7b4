// The failure stop: the one way a failed file operation ends the program.
#include "io/failure.h"

#include "host/output.h"
#include "host/process.h"
#include "io/break_stop.h"
#include "io/console.h"
#include "text/text_helpers.h"

namespace {

constexpr char kReportLead[] = "Runtime error ";
constexpr char kReportAt[] = " at ";
constexpr char kReportEnd[] = ".\n";

int reportDescriptor = kReportDescriptor;

}  // namespace

void checkFailure(FailureCode code, Location location) {
  if (code != kNoFailure) failureStop(code, location);
}

Text FailureReport(FailureCode code, Location location) {
  Text digits = LongToText(code & 0xFF);
  Text report = Text::of(kReportLead);
  for (int pad = digits.length; pad < 3; ++pad) report.push('0');
  report.append(digits);
  report.append(kReportAt);
  uint32_t value = static_cast<uint32_t>(location);
  report.append(HexText(value >> 16, 4));
  report.push(':');
  report.append(HexText(value & 0xFFFFu, 4));
  report.append(kReportEnd);
  return report;
}

void SendReportToConsole() { reportDescriptor = kConsoleDescriptor; }

void failureStop(FailureCode code, Location location) {
  // A break pressed before the failure still wins, as it would after any console output.
  CheckBreak();
  Text report = FailureReport(code, location);
  // Lines held back come before the report, which follows them.
  Console::showHeld();
  WriteAll(reportDescriptor, report.bytes, report.length);
  EndProcess(code & 0xFF);
}
