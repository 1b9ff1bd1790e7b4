// Runs the real program in a directory and collects what it shows and how it ends.
#pragma once

#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error: the console
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
};

struct RunOptions {
  // Run as the unprivileged user 65534 when the test runs as root.
  bool unprivileged = false;
  // Bytes for standard input; by default standard input is /dev/null.
  std::string input;
  // A descriptor of the test's (a terminal, say) to be the program's standard input instead.
  int inputDescriptor = -1;
  // Words put in front of the program, such as a prlimit command.
  std::vector<std::string> wrapper;
  // Arguments after the program.
  std::vector<std::string> args;
  // Standard output and standard error as non-blocking pipes (another program may hand them
  // over so), which the test starts to read only after this many milliseconds.
  bool nonBlockingOutput = false;
  int readDelayMs = 0;
};

RunResult RunProgram(const std::string& program, const std::string& directory, const RunOptions& options = {});

// Whether every run goes through the tool that ZEMBRIX_TEST_WRAPPER names (valgrind). A case that
// cannot run under such a tool, or that would take many minutes there to run again what other
// cases run, skips itself with its reason where this holds. The tool lives in the program's
// process: it opens descriptors of its own (standard output closed before it starts is its log's
// descriptor when the program starts), starts threads of its own, makes calls of its own that a
// tracer would count, and takes time of its own before the program's first instruction.
bool ToolWrapsEveryRun();

// A started program whose standard error is read as it comes.
struct Running {
  int pid = -1;
  int errFd = -1;
  int outFd = -1;
  std::string err;
};

// Standard input is /dev/null, or `inputDescriptor` where one is given.
Running StartProgram(const std::string& program, const std::string& directory, int inputDescriptor = -1,
                     const std::vector<std::string>& args = {});
// Reads standard error until it holds `needle` or the time runs out; false on time-out.
bool ReadUntil(Running& running, const std::string& needle, int timeoutMs = 10000);
// Reads the rest of standard error and waits for the end.
RunResult Finish(Running& running);

bool RunningAsRoot();
