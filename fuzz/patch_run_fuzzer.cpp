// Fuzzes the whole patch run in-process: fuzzer-chosen script bytes against small targets in
// a private directory, with the run's every effect checked after each input. Linked with the
// real target it is the patcher's fuzzer; linked with the dry target (ZEMBRIX_FUZZ_DRY_RUN)
// it is the dry run's, which must leave every file's bytes and modification time as they were.
//
// At its first input a process makes that directory and restricts itself with Landlock: it may
// then write, create or remove files only beneath it and libFuzzer's own output directories,
// so no name a script can spell, absolute or with "..", can change a file elsewhere, a device
// included. Restricting no earlier leaves libFuzzer's controlling process (-jobs, -fork,
// -merge) free, and its children free to make their own directories. Without Landlock the
// fuzzer refuses to run. fuzz/run.sh starts it in a directory of its own, since libFuzzer's
// artifacts go to the current directory by default.
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)  // Landlock ABI 3, newer than some headers
#endif

#include "host/output.h"
#include "host/process.h"
#include "patch/patch_run.h"

namespace {

constexpr bool kDryRun = ZEMBRIX_FUZZ_DRY_RUN;

// The files every input starts from; a name ending in / is a directory.
const std::map<std::string, std::string>& Fixture() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> f;
    std::string t(64, '\0');
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>(i * 37 + 11);
    t[0x10] = '\0';
    t[0x20] = '\x41';
    f["T.BIN"] = t;
    f["u.bin"] = std::string("lower-case name\xff", 16);
    f["EMPTY.BIN"] = "";
    f["SUB/"] = "";
    f["SUB/V.BIN"] = "\x75\x01\x90\xeb";
    return f;
  }();
  return files;
}

int sandboxDir = -1;
int outsideDir = -1;
std::jmp_buf endOfRun;
int endStatus = -1;
std::string console;
std::string report;

// The input being run, shown when a check fails.
std::string currentInput;

// Bytes outside 20 to 7E as escapes, so that nothing raw reaches a terminal.
std::string Escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c < 0x20 || c > 0x7E) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The input's lines as the reader splits them: each ends after its carriage return (and a
// line feed right after it).
void ShowInput() {
  std::fprintf(stderr, "the input, line by line:\n");
  size_t start = 0;
  for (int number = 1; start < currentInput.size(); ++number) {
    size_t end = currentInput.find('\r', start);
    end = end == std::string::npos ? currentInput.size() : end + 1;
    if (end < currentInput.size() && currentInput[end] == '\n') ++end;
    std::fprintf(stderr, "%5d: %s\n", number, Escaped(currentInput.substr(start, end - start)).c_str());
    start = end;
  }
}

[[noreturn]] void Fail(const char* why, const std::string& detail = {}) {
  std::fprintf(stderr, "zembrix fuzz check failed: %s\n", why);
  for (size_t start = 0; start < detail.size();) {
    size_t end = detail.find('\n', start);
    end = end == std::string::npos ? detail.size() : end;
    std::fprintf(stderr, "  %s\n", Escaped(detail.substr(start, end - start)).c_str());
    start = end + 1;
  }
  ShowInput();
  std::abort();
}

void CaptureOutput(int descriptor, const char* bytes, size_t length) {
  (descriptor == 2 ? console : report).append(bytes, length);
}

void JumpBack(int status) {
  endStatus = status;
  std::longjmp(endOfRun, 1);
}

void WriteFile(const std::string& name, const std::string& bytes) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("fixture write");
  close(fd);
}

std::string ReadFile(const std::string& name) {
  std::string bytes;
  int fd = open(name.c_str(), O_RDONLY);
  char chunk[256];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  return bytes;
}

// Every entry below `directory`, directories with a trailing /.
void ListTree(const std::string& directory, std::map<std::string, std::string>& found) {
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return;
  while (dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = directory == "." ? name : directory + "/" + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      found[path + "/"] = "";
      ListTree(path, found);
    } else {
      found[path] = ReadFile(path);
    }
  }
  closedir(listing);
}

// Puts the fixture back, touching only what the last input changed.
void LayFixture(const uint8_t* data, size_t size) {
  std::map<std::string, std::string> present;
  ListTree(".", present);
  present.erase("ZEMBRIX.PAT");
  for (auto it = present.rbegin(); it != present.rend(); ++it) {
    if (Fixture().count(it->first) != 0) continue;
    if (it->first.back() == '/') {
      rmdir(it->first.c_str());
    } else {
      unlink(it->first.c_str());
    }
  }
  for (const auto& [name, bytes] : Fixture()) {
    auto found = present.find(name);
    if (found != present.end() && found->second == bytes) continue;
    if (name.back() == '/') {
      mkdir(name.c_str(), 0755);
    } else {
      WriteFile(name, bytes);
    }
  }
  WriteFile("ZEMBRIX.PAT", std::string(reinterpret_cast<const char*>(data), size));
}

int OpenDescriptors() {
  int count = 0;
  for (int fd = 0; fd < 256; ++fd) count += fcntl(fd, F_GETFD) != -1;
  return count;
}

// A PATCHBYTE line read by the same rules as the program, kept here as an independent model.
struct Patch {
  uint32_t offset;
  uint32_t old;
  uint32_t value;
};

bool HexField(const std::string& text, uint32_t& value) {
  value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 16 + static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value = value * 16 + static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
  }
  return value != 0xFFFFFFFFu;
}

std::vector<Patch> ModelPatches(const std::string& script, size_t& patchLines) {
  std::vector<Patch> patches;
  patchLines = 0;
  std::string text = script.substr(0, script.find('\x1a'));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, std::min<size_t>(end - start, 255));
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
    for (auto& c : line) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (line.rfind("PATCHBYTE=", 0) != 0) continue;
    ++patchLines;
    std::string arg = line.substr(10);
    size_t change = arg.find(" CHANGE");
    if (change == std::string::npos) continue;
    std::string rest = arg.substr(std::min(arg.size(), change + 8));
    size_t to = rest.find(" TO");
    if (to == std::string::npos) continue;
    Patch p;
    if (HexField(arg.substr(0, change), p.offset) && HexField(rest.substr(0, to), p.old) &&
        HexField(rest.substr(std::min(rest.size(), to + 4)), p.value)) {
      patches.push_back(p);
    }
  }
  return patches;
}

void CheckConsole() {
  for (size_t i = 0; i < console.size();) {
    unsigned char c = static_cast<unsigned char>(console[i]);
    size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 9;
    if (extra == 9 || i + extra >= console.size() + (extra == 0 ? 1 : 0)) Fail("console is not UTF-8", console);
    if (extra == 0 && ((c < 0x20 && c != '\n') || c == 0x7F)) Fail("control byte on the console", console);
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(console[i + k]) & 0xC0) != 0x80) Fail("console is not UTF-8", console);
    }
    if (extra == 1 && c == 0xC2 && static_cast<unsigned char>(console[i + 1]) < 0xA0) Fail("C1 control", console);
    i += extra + 1;
  }
}

std::vector<std::string> ConsoleLines() {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    lines.push_back(console.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void CheckEnd() {
  std::vector<std::string> lines = ConsoleLines();
  if (endStatus == 0) {
    if (!report.empty()) Fail("standard output written on a normal end", report);
    if (lines.size() == 1 && lines[0] == "Could not find ZEMBRIX.PAT!") return;
    if (lines.size() < 2) Fail("no count and verdict", console);
    const std::string& count = lines[lines.size() - 2];
    const std::string& verdict = lines.back();
    bool none = count == "0 Error(s) occurred!";
    if (count.find(" Error(s) occurred!") == std::string::npos) Fail("no count line", console);
    if (verdict != (none ? "File patched successfully" : "Patching may be incorrect!")) Fail("wrong verdict", console);
    for (size_t i = 0; i + 2 < lines.size(); ++i) {
      bool mismatch = lines[i].rfind("Filesize is incorrect in line ", 0) == 0;
      if (mismatch && i + 3 != lines.size()) Fail("lines after a size mismatch", console);
    }
    return;
  }
  if (endStatus < 2 || endStatus > 162) Fail("unexpected exit status", std::to_string(endStatus));
  char expected[8];
  std::snprintf(expected, sizeof expected, "%03d", endStatus);
  if (report.rfind(std::string("Runtime error ") + expected + " at ", 0) != 0 || report.size() != 32) {
    Fail("malformed failure report", report);
  }
  // The failure stop writes no count and no verdict.
  if (!lines.empty() && (lines.back() == "File patched successfully" || lines.back() == "Patching may be incorrect!")) {
    Fail("verdict after a failure stop", console);
  }
}

// The modification time of every fixture file, in nanoseconds.
std::map<std::string, int64_t> FixtureTimes() {
  std::map<std::string, int64_t> times;
  for (const auto& [name, bytes] : Fixture()) {
    struct stat status;
    if (name.back() == '/' || stat(name.c_str(), &status) != 0) continue;
    times[name] = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  }
  return times;
}

// The dry run changes nothing: every file as it was laid out, not even a modification time.
void CheckUntouched(const std::map<std::string, int64_t>& timesBefore) {
  std::map<std::string, std::string> after;
  ListTree(".", after);
  after.erase("ZEMBRIX.PAT");
  if (after != Fixture()) Fail("the dry run changed, made or removed a file");
  if (FixtureTimes() != timesBefore) Fail("the dry run changed a modification time");
}

void CheckFiles(const std::string& script) {
  std::map<std::string, std::string> after;
  ListTree(".", after);
  after.erase("ZEMBRIX.PAT");
  size_t patchLines = 0;
  std::vector<Patch> patches = ModelPatches(script, patchLines);
  size_t changed = 0;
  for (const auto& [name, bytes] : after) {
    auto before = Fixture().find(name);
    if (before == Fixture().end()) Fail("a file was created", name);
    if (bytes.size() != before->second.size()) Fail("a file changed its size", name);
    for (size_t at = 0; at < bytes.size(); ++at) {
      uint8_t was = static_cast<uint8_t>(before->second[at]);
      uint8_t now = static_cast<uint8_t>(bytes[at]);
      if (was == now) continue;
      ++changed;
      bool first = false;
      bool last = false;
      for (const auto& p : patches) {
        if (p.offset != at) continue;
        first |= (p.old & 0xFFFF) == was;
        last |= (p.value & 0xFF) == now;
      }
      if (!first || !last) Fail("a byte changed that no line allows", name + " at " + std::to_string(at));
    }
  }
  if (after.size() != Fixture().size()) Fail("a file disappeared");
  if (changed > patchLines) Fail("more bytes changed than PATCHBYTE lines");
}

void AllowWritesBeneath(int ruleset, const char* directory, uint64_t access) {
  landlock_path_beneath_attr rule = {};
  rule.allowed_access = access;
  rule.parent_fd = open(directory, O_PATH | O_CLOEXEC);
  if (rule.parent_fd < 0) Fail("cannot open a directory to allow", directory);
  if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
    Fail("landlock rule", directory);
  close(rule.parent_fd);
}

// The directory a path names, or the one it lies in.
std::string DirectoryOf(const std::string& path, bool isDirectory) {
  if (isDirectory) return path;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// What libFuzzer may write: the current directory (artifacts by default), every directory
// argument (the corpora; in fork mode a job's corpus), and the places its flags name:
// artifacts, the features of fork mode, the control file of a merge.
std::vector<std::string> LibFuzzerOutputs(const std::vector<std::string>& args) {
  std::vector<std::string> places = {"."};
  const std::pair<const char*, bool> flags[] = {{"-artifact_prefix=", false},
                                                {"-exact_artifact_path=", false},
                                                {"-features_dir=", true},
                                                {"-merge_control_file=", false}};
  for (const std::string& arg : args) {
    struct stat status;
    if (arg[0] != '-') {
      if (stat(arg.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) places.push_back(arg);
      continue;
    }
    for (const auto& [flag, isDirectory] : flags) {
      if (arg.rfind(flag, 0) != 0) continue;
      std::string value = arg.substr(std::strlen(flag));
      if (!value.empty()) places.push_back(DirectoryOf(value, isDirectory || value.back() == '/'));
    }
  }
  return places;
}

// Only the private directory and libFuzzer's outputs stay writable.
void RestrictWrites(const char* sandbox, const std::vector<std::string>& args) {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) Fail("Landlock is not available: refusing to fuzz with write access to the whole system");
  uint64_t access = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                    LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) access |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) access |= LANDLOCK_ACCESS_FS_TRUNCATE;
  landlock_ruleset_attr attr = {};
  attr.handled_access_fs = access;
  int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr.handled_access_fs, 0));
  if (ruleset < 0) Fail("landlock ruleset");
  AllowWritesBeneath(ruleset, sandbox, access);
  for (const std::string& place : LibFuzzerOutputs(args)) AllowWritesBeneath(ruleset, place.c_str(), access);
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) Fail("landlock restrict");
  close(ruleset);
}

// The restriction must hold: not even root may now make a file at the top of the tree.
void CheckRestricted() {
  char probe[] = "/zembrix-fuzz-probe-XXXXXX";
  int fd = mkstemp(probe);
  if (fd >= 0) {
    close(fd);
    unlink(probe);
    Fail("the sandbox lets a script write outside its directory");
  }
  if (errno != EACCES) Fail("the sandbox probe failed for another reason", std::strerror(errno));
}

std::vector<std::string> fuzzerArgs;
std::string sandboxPath;

void RemoveTree(const std::string& path) {
  std::map<std::string, std::string> entries;
  if (chdir(path.c_str()) != 0) return;
  ListTree(".", entries);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->first.back() == '/') {
      rmdir(it->first.c_str());
    } else {
      unlink(it->first.c_str());
    }
  }
  if (chdir("/") == 0) rmdir(path.c_str());
}

void RemoveSandbox() {
  if (!sandboxPath.empty()) RemoveTree(sandboxPath);
}

// Entered by the process that runs the inputs, at the first of them: the controlling process
// of -jobs, -fork or -merge runs none, and its children must be free to make their own
// directories before they restrict themselves.
void EnterSandbox() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zembrix-fuzz-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) Fail("mkdtemp", base + ": " + std::strerror(errno));
  sandboxPath = base;
  RestrictWrites(base.c_str(), fuzzerArgs);
  CheckRestricted();
  sandboxDir = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  outsideDir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (sandboxDir < 0 || outsideDir < 0) Fail("cannot hold the directories");
  std::atexit(RemoveSandbox);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzerArgs.assign(*argv + 1, *argv + *argc);
  // Standard input is what an empty target name selects; it must never wait for a keyboard.
  int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  close(null);
  SetEndHook(JumpBack);
  SetOutputHook(CaptureOutput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  currentInput.assign(reinterpret_cast<const char*>(data), size);
  if (sandboxDir < 0) EnterSandbox();
  if (fchdir(sandboxDir) != 0) Fail("fchdir");
  LayFixture(data, size);
  console.clear();
  report.clear();
  endStatus = -1;
  int descriptorsBefore = OpenDescriptors();
  std::map<std::string, int64_t> timesBefore = FixtureTimes();
  // Kept outside the jump's reach: a failure stop jumps back past the run's end.
  static std::optional<PatchRun> fresh;
  fresh.reset();
  PatchRun& run = fresh.emplace();
  if (setjmp(endOfRun) == 0) {
    RunPatch(run);
    endStatus = 0;
  }
  // A failure stop leaves the script and the target open, as the process end would close them.
  if (run.script.isOpen()) run.script.close();
  if (run.target.isOpen()) run.target.close();
  if (OpenDescriptors() != descriptorsBefore) Fail("descriptors leaked");
  std::string script(reinterpret_cast<const char*>(data), size);
  CheckConsole();
  CheckEnd();
  if (kDryRun) {
    CheckUntouched(timesBefore);
  } else {
    CheckFiles(script);
  }
  if (fchdir(outsideDir) != 0) Fail("fchdir");
  return 0;
}
