// What zembrix-diff refuses and the problems its run meets, as sentences.
#include "diff/diff_problems.h"

#include "formats/patch_formats.h"
#include "io/stream_files.h"
#include "text/sentence.h"

std::string SizesDiffer(std::string_view oldPath, uint64_t oldSize, std::string_view newPath, uint64_t newSize) {
  return Sentence(
      "%s is %s bytes and %s is %s bytes: a patch script cannot change the size of a file; zembrix-diff "
      "--to %s makes a patch that can",
      {oldPath, oldSize, newPath, newSize, FormatList("|", "|", true)});
}

std::string WritingScriptFailed(int error) { return Sentence("writing the script failed: %s", {StreamError(error)}); }
