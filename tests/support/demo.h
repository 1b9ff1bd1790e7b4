// The demo, as the tests lay it: a 1024-byte target DEMO.EXE, 75 at 1A2 and 01 at 1A3, and the
// script that patches it, with one line that fails and one that is illegal.
#pragma once

#include <string>

#include "support/zembrix_run.h"

inline std::string DemoTarget() {
  std::string bytes = PatternBytes(1024, 7);
  bytes[0x1A2] = '\x75';
  bytes[0x1A3] = '\x01';
  return bytes;
}

inline const std::string kDemoScript =
    Lines({"; demo patch", "filename=demo.exe", "FILESIZE=1024", "PATCHBYTE=1A2 CHANGE 75 TO EB",
           "PATCHBYTE=1A3 CHANGE 00 TO 90", "PATCH 1A4"});
