// A fresh temporary directory with real files, removed with everything in it at the end.
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Creates a directory with a unique name under the system's temporary path and removes the whole
// tree when the object goes. The other methods take names relative to it, and a failure to create
// the directory or write a file throws.
ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zembrix-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Readable by the unprivileged user that some cases run as.
  chmod(path_.c_str(), 0755);
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes, int mode) const {
  std::string file = at(name);
  // A new file takes the old one's place, so an old read-only mode, symbolic link or hard link
  // does not affect the write.
  unlink(file.c_str());
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + file);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + file);
    done += static_cast<size_t>(n);
  }
  close(fd);
  // Set after the writing, so `mode` may deny writing, and the umask does not narrow it.
  chmod(file.c_str(), static_cast<mode_t>(mode));
}

std::string ScratchDir::read(const std::string& name) const { return Slurp(at(name)); }

std::string ScratchDir::Slurp(const std::string& path) {
  // A file that cannot be opened reads as an empty string; exists() tells the two apart.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void ScratchDir::makeDir(const std::string& name) const {
  std::filesystem::create_directories(at(name));
  chmod(at(name).c_str(), 0755);
}

bool ScratchDir::exists(const std::string& name) const {
  struct stat status;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(at(name).c_str(), &status) == 0;
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string PatternBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes bits 16 to 23, as the low bits of such a generator repeat quickly. Seed 0 starts from
    // state 1, steps to 1103527590 and gives C6 as the first byte.
    b = static_cast<char>(state >> 16);
  }
  return bytes;
}
