// Runs the real program in a directory and collects what it shows and how it ends.
#include "support/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Forks a child for a run, joins its standard descriptors to pipes and leaves the exec to
// ChildExec, which both ways of running share. RunProgram does a whole run in one call: it feeds
// the input, collects both outputs and reaps the child. StartProgram hands back a live process
// instead; ReadUntil adds to its err as text arrives, and Finish comes last, because it closes the
// descriptors and reaps the child.
constexpr uid_t kNobody = 65534;

// The copies of programs that the unprivileged user runs, removed when the tests end.
std::string copiesDir;

void RemoveCopies() {
  std::error_code ignored;
  if (!copiesDir.empty()) std::filesystem::remove_all(copiesDir, ignored);
}

// The checkout may sit where user 65534 cannot enter (under /root, in a private temporary
// directory), so that user runs a copy of the program from a directory it can reach.
std::string ReachableCopy(const std::string& program) {
  static std::map<std::string, std::string> copies;
  auto known = copies.find(program);
  if (known != copies.end()) return known->second;
  if (copiesDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zembrix-test-bin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the directory with mode 0700, which would keep user 65534 out.
    chmod(pattern.c_str(), 0755);
    copiesDir = pattern;
    std::atexit(RemoveCopies);
  }
  std::string copy = copiesDir + "/" + std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  copies[program] = copy;
  return copy;
}

// Never returns: the exec replaces the child or _exit ends it. The caller sees 126 as the status
// when the directory or the change of user fails, and 127 when the exec fails.
void ChildExec(const std::string& program, const std::string& directory, const RunOptions& options) {
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (options.unprivileged && geteuid() == 0) {
    // The user goes last, since setgroups and setgid need the root rights that setuid gives up.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
  }
  // Only the three standard descriptors go to the program, whatever the test runner left open.
  close_range(3, ~0u, 0);
  std::vector<std::string> words = options.wrapper;
  // ZEMBRIX_TEST_WRAPPER runs the program under a tool, such as valgrind, for every case.
  if (const char* tool = getenv("ZEMBRIX_TEST_WRAPPER")) {
    std::istringstream split(tool);
    for (std::string word; split >> word;) words.push_back(word);
  }
  // With wrapper {"prlimit", "--nofile=64"} and the variable set to "valgrind -q", the command
  // becomes prlimit --nofile=64 valgrind -q PROGRAM ARGS, so the limit covers the tool too.
  words.push_back(program);
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must not change from here to the exec.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

std::string Drain(int fd) {
  std::string bytes;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  return bytes;
}

void DrainBoth(int outFd, std::string& out, int errFd, std::string& err) {
  pollfd p[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  while (open > 0 && poll(p, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A closed write end may be reported as POLLHUP without POLLIN, so any event leads to a
      // read, which then returns 0.
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(p[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<size_t>(n));
      } else {
        // poll passes over a negative descriptor, so a finished pipe no longer wakes the loop
        // while the other goes on.
        p[i].fd = -1;
        --open;
      }
    }
  }
}

// Sets one field and leaves the other at its default: exit code 3 gives status 3 and signal 0,
// death by SIGKILL gives status -1 and signal 9.
void Decode(int wstatus, RunResult& result) {
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
}

}  // namespace

bool ToolWrapsEveryRun() { return getenv("ZEMBRIX_TEST_WRAPPER") != nullptr; }

bool RunningAsRoot() { return geteuid() == 0; }

RunResult RunProgram(const std::string& given, const std::string& directory, const RunOptions& options) {
  // A bare name such as xdelta3 is no path to copy from; it stays as it is for execvp to find on
  // PATH.
  const std::string program =
      options.unprivileged && RunningAsRoot() && given.find('/') != std::string::npos ? ReachableCopy(given) : given;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (options.nonBlockingOutput) {
      // The flag belongs to the write ends the child holds; the test's read ends still block.
      for (int fd : {1, 2}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    if (options.inputDescriptor >= 0) {
      dup2(options.inputDescriptor, 0);
    } else if (options.input.empty()) {
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      close(null);
    }
    ChildExec(program, directory, options);
  }
  close(in[0]);
  // While the test held a write end itself, DrainBoth would never meet the end of the output.
  close(out[1]);
  close(err[1]);
  // A program may end without reading its input; the write then fails instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t ignored = write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(in[1]);
  RunResult result;
  if (options.readDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.readDelayMs));
  // Both at once, so that neither pipe can fill while the other is read.
  DrainBoth(out[0], result.out, err[0], result.err);
  close(out[0]);
  close(err[0]);
  int wstatus = 0;
  // Waits only after both pipes are drained, since a program blocked on a full pipe would never
  // end.
  waitpid(pid, &wstatus, 0);
  Decode(wstatus, result);
  return result;
}

Running StartProgram(const std::string& program, const std::string& directory, int inputDescriptor,
                     const std::vector<std::string>& args) {
  int err[2], out[2];
  if (pipe(err) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(inputDescriptor >= 0 ? inputDescriptor : null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {err[0], err[1], out[0], out[1], null}) close(fd);
    // Only the arguments are set, so a started program keeps the test's user and has no wrapper
    // but the one from the environment.
    ChildExec(program, directory, {.args = args});
  }
  close(err[1]);
  close(out[1]);
  return Running{pid, err[0], out[0], {}};
}

bool ReadUntil(Running& running, const std::string& needle, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (running.err.find(needle) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{running.errFd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the deadline decides.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(running.errFd, chunk, sizeof chunk);
    // Standard error ended or failed, so no more text can come and the rest of the time is not
    // waited out.
    if (n <= 0) return running.err.find(needle) != std::string::npos;
    running.err.append(chunk, static_cast<size_t>(n));
  }
  return true;
}

RunResult Finish(Running& running) {
  RunResult result;
  running.err += Drain(running.errFd);
  close(running.errFd);
  result.err = running.err;
  // Standard output holds one report line at most, so it waits in its pipe until now.
  result.out = Drain(running.outFd);
  close(running.outFd);
  int wstatus = 0;
  waitpid(running.pid, &wstatus, 0);
  Decode(wstatus, result);
  return result;
}
