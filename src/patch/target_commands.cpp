// FILENAME and FILESIZE: choosing the target file and checking its size.
#include "io/console.h"
#include "io/failure.h"
#include "patch/commands.h"
#include "text/text_helpers.h"

namespace {

constexpr char kPatchingLead[] = "Patching ";
constexpr char kNotFoundMiddle[] = " not found or is write protected in line ";
constexpr char kSizeIncorrect[] = "Filesize is incorrect in line ";
constexpr char kSizeOk[] = "Filesize check OK!";

}  // namespace

void filenameCommand(PatchRun& run, const Text& argument) {
  if (run.targetOpen()) checkFailure(run.target.close(), Location::filenameClose);
  if (!FileCanOpen(argument)) {
    Text message = argument;
    message.append(kNotFoundMiddle);
    reportLineError(run, message.view());
    return;
  }
  checkFailure(run.target.open(argument), Location::filenameOpen);
  run.target.expectScriptBytes(run.script.bytesLeft());
  Text message = Text::of(kPatchingLead);
  message.append(argument);
  Console::writeLine(message);
  if (run.hooks != nullptr) run.hooks->targetOpened(run.hooks->context, run, argument);
}

bool filesizeCommand(PatchRun& run, const Text& argument) {
  if (!run.targetOpen()) {
    reportLineError(run, kNoFileOpen);
    return true;
  }
  int64_t expected = DecimalValue(argument);
  int64_t actual;
  checkFailure(run.target.size(actual), Location::filesizeSize);
  // Compared in 64 bits: a file of 2 GiB or more never passes, since no number of the
  // script can name its size.
  if (actual != expected) {
    reportLineError(run, kSizeIncorrect);
    return false;
  }
  Console::writeLine(Text::of(kSizeOk));
  return true;
}
