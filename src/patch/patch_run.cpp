// The patch run: probes and reads the script, sorts its lines and ends with the verdict.
#include "patch/patch_run.h"

#include "io/console.h"
#include "io/failure.h"
#include "patch/commands.h"
#include "text/text_helpers.h"

namespace {

constexpr char kNoScript[] = "Could not find ZEMBRIX.PAT!";
constexpr char kIllegalLead[] = "Illegal command line ";
constexpr char kIllegalTail[] = "! Ignored.";
constexpr char kCountTail[] = " Error(s) occurred!";
constexpr char kSuccess[] = "File patched successfully";
constexpr char kMaybeIncorrect[] = "Patching may be incorrect!";

// Shows a whole error message and counts it.
void CountError(PatchRun& run, const Text& message) {
  Console::writeLine(message);
  run.errorCount = NextCount(run.errorCount);
}

// The one line error whose number stands inside the message, not at its end.
void ReportIllegalLine(PatchRun& run) {
  Text message = Text::of(kIllegalLead);
  message.append(LongToText(run.lineNumber));
  message.append(kIllegalTail);
  CountError(run, message);
}

bool ScriptEnded(PatchRun& run) {
  bool end;
  checkFailure(run.script.atEnd(end), Location::scriptAtEnd);
  return end;
}

// Runs the command of `run.keyword` on its argument in `run.line`; false when the script must
// stop here.
bool RunCommand(PatchRun& run) {
  switch (CommandOf(run.keyword.view())) {
    case Command::filename:
      filenameCommand(run, run.line);
      break;
    case Command::filesize:
      return filesizeCommand(run, run.line);
    case Command::patchbyte:
      patchbyteCommand(run, run.line);
      break;
    case Command::none:
      break;
  }
  return true;
}

// Handles the line in `run.line`; false when the script must stop here. `command` says
// whether the line was a command line (its keyword in `run.keyword`).
bool ProcessLine(PatchRun& run, bool& command) {
  command = false;
  UpperText(run.line);
  if (!run.line.empty() && run.line.bytes[0] == kCommentMark) return true;
  int equals = run.line.find({&kKeywordEnd, 1});
  if (equals < 0) {
    ReportIllegalLine(run);
    return true;
  }
  command = true;
  // The keyword's own bytes only: a Text assigned whole copies all 256 of its bytes.
  run.keyword.length = 0;
  run.keyword.append(run.line.view().substr(0, static_cast<size_t>(equals)));
  run.line.dropFront(equals + 1);
  return RunCommand(run);
}

void FinishRun(PatchRun& run) {
  if (run.targetOpen()) checkFailure(run.target.close(), Location::endTargetClose);
  checkFailure(run.script.close(), Location::scriptClose);
  if (run.hooks != nullptr) run.hooks->scriptEnded(run.hooks->context, run);
  Text count = LongToText(run.errorCount);
  count.append(kCountTail);
  Console::writeLine(count);
  Console::writeLine(Text::of(run.errorCount == 0 ? kSuccess : kMaybeIncorrect));
}

}  // namespace

void reportLineError(PatchRun& run, std::string_view text) {
  Text message = Text::of(text);
  message.append(LongToText(run.lineNumber));
  CountError(run, message);
}

void RunPatch(PatchRun& run) {
  Text scriptName = Text::of(kScriptName);
  if (!FileCanOpen(scriptName)) {
    Console::writeLine(Text::of(kNoScript));
    if (run.hooks != nullptr) run.hooks->scriptMissing(run.hooks->context, run);
    return;
  }
  run.script.seeWritesOf(run.target);
  checkFailure(run.script.open(scriptName), Location::scriptOpen);
  run.lineNumber = 0;
  run.errorCount = 0;
  while (!ScriptEnded(run)) {
    run.lineNumber = NextCount(run.lineNumber);
    checkFailure(run.script.readLine(run.line), Location::scriptReadLine);
    PrefetchNextPatch(run);
    int32_t errorsBefore = run.errorCount;
    bool command;
    bool goOn = ProcessLine(run, command);
    if (run.hooks != nullptr) run.hooks->lineDone(run.hooks->context, run, errorsBefore, command);
    if (!goOn) break;
  }
  FinishRun(run);
}
