// The break key: the terminal's interrupt key, noted when pressed and acted on after output.
#include "io/break_key.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "io/failure.h"
#include "io/output.h"
#include "io/process.h"

namespace {

volatile sig_atomic_t breakPressed = 0;

void NoteBreak(int) { breakPressed = 1; }

constexpr char kBreakEcho[] = "^C\n";

}  // namespace

void InstallBreakKey() {
  struct sigaction action = {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls restart, so a press never fails a file operation.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void RestoreBreakKey() { signal(SIGINT, SIG_DFL); }

bool BreakNoted() { return breakPressed != 0; }

void CheckBreak() {
  if (BreakNoted()) breakStop();
}

void breakStop() {
  // Keystrokes typed ahead belong to the run that is being broken off, not to the shell.
  if (isatty(0)) tcflush(0, TCIFLUSH);
  WriteAll(kConsoleDescriptor, kBreakEcho, sizeof kBreakEcho - 1);
  EndProcess(kExitBreak);
}
