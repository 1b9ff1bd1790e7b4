// A fresh temporary directory with real files, removed with everything in it at the end.
#pragma once

#include <string>
#include <vector>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, int mode = 0666) const;
  std::string read(const std::string& name) const;
  void makeDir(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the directory's entries, hidden ones too, in order.
  std::vector<std::string> names() const;
  // The bytes of any file.
  static std::string Slurp(const std::string& path);

 private:
  std::string path_;
};

// A deterministic block of bytes of the given size.
std::string PatternBytes(size_t size, unsigned seed = 1);
