// The break key: the terminal's interrupt key, noted when pressed and acted on after output.
#include "host/break_key.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "host/output.h"
#include "host/process.h"

namespace {

volatile sig_atomic_t breakPressed = 0;

// The console terminal's settings as the run found them, while the run has changed them.
termios consoleSettings;
volatile sig_atomic_t consoleChanged = 0;

// Every catchable signal whose default action ends the program, crashes included (beside
// the real-time signals): the terminal gets its settings back first. SIGINT is the break key,
// SIGPIPE and SIGXFSZ are ignored; SIGBUS reaches the mapping's guard first, which hands on
// the one that no mapped access raised.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSYS,  SIGTRAP, SIGSTKFLT,
                                  SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};

void NoteBreak(int) { breakPressed = 1; }

// A background process may change its terminal only with SIGTTOU blocked; it would otherwise
// be stopped. Safe in a signal handler.
bool SetConsole(const termios& settings) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &before);
  bool set = tcsetattr(kConsoleDescriptor, TCSANOW, &settings) == 0;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return set;
}

void GiveBackConsole() {
  if (consoleChanged == 0) return;
  consoleChanged = 0;
  SetConsole(consoleSettings);
}

void EndBySignal(int number) {
  // A half-written output of a program that makes files goes first (the patcher has none).
  CleanUpForSuddenEnd();
  GiveBackConsole();
  // Dies of the same signal, with its default action (a core where that is the default), once
  // this handler returns and the signal is unblocked; a crash meets its fault again.
  signal(number, SIG_DFL);
  raise(number);
}

void EndBySignalOn(int number) {
  struct sigaction action = {};
  action.sa_handler = EndBySignal;
  // No other signal interrupts the giving back.
  sigfillset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

// The terminal driver would echo a press as "^C" at once, while the program shows "^C" only
// when it acts on it: with ECHOCTL off the press echoes at most an invisible ETX. Only a run in
// the terminal's foreground touches it, so a run started with & never stops on SIGTTOU.
void QuietBreakEcho() {
  if (!isatty(kConsoleDescriptor) || tcgetpgrp(kConsoleDescriptor) != getpgrp()) return;
  if (tcgetattr(kConsoleDescriptor, &consoleSettings) != 0 || (consoleSettings.c_lflag & ECHOCTL) == 0) return;
  for (int number : kEndingSignals) EndBySignalOn(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) EndBySignalOn(number);
  termios quiet = consoleSettings;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
  consoleChanged = 1;
  if (!SetConsole(quiet)) consoleChanged = 0;
}

}  // namespace

void InstallBreakKey() {
  struct sigaction action = {};
  action.sa_handler = NoteBreak;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls restart, so a press never fails a file operation.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  QuietBreakEcho();
}

void RestoreBreakKey() {
  signal(SIGINT, SIG_DFL);
  GiveBackConsole();
}

void GiveBackConsoleNow() { GiveBackConsole(); }

void HoldOutsideSignals(bool hold) {
  sigset_t outside;
  sigfillset(&outside);
  // A fault arises from the program's own instruction and cannot wait.
  constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
  for (int number : kFaults) sigdelset(&outside, number);
  sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &outside, nullptr);
}

void CleanUpOnEndingSignals() {
  EndBySignalOn(SIGINT);
  for (int number : kEndingSignals) EndBySignalOn(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) EndBySignalOn(number);
}

bool BreakNoted() { return breakPressed != 0; }

void DropTypedAhead() {
  if (isatty(0)) tcflush(0, TCIFLUSH);
}
