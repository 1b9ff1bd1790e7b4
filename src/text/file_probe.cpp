// The probe: can a file be opened for reading and writing?
#include "io/failure.h"
#include "io/target_file.h"
#include "text/text_helpers.h"

bool FileCanOpen(const Text& name) {
  // The probe has a file record of its own, so the run's target is never touched. Its open
  // is the one file operation whose failure does not stop the program.
  TargetFile probe;
  if (probe.open(name) != kNoFailure) return false;
  checkFailure(probe.close(), Location::probeClose);
  return true;
}
