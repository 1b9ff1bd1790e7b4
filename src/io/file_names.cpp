// Script names of files, looked up on the host without regard to the case of a to z.
#include "io/file_names.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/host_calls.h"
#include "host/host_platform.h"
#include "io/host_errors.h"
#include "text/text_helpers.h"

namespace {

// A path under construction, always NUL-terminated.
struct PathBuilder {
  HostPath& path;
  size_t length = 0;

  void append(std::string_view piece) {
    std::memcpy(path.bytes + length, piece.data(), piece.size());
    length += piece.size();
    path.bytes[length] = '\0';
  }
  void separate() {
    if (length > 0 && path.bytes[length - 1] != '/') append("/");
  }
};

// The one entry of `directory` that equals `component` when case is ignored. Several
// such entries are as good as none: the program never guesses which file is meant.
bool FindIgnoringCase(const char* directory, std::string_view component, char* found) {
  struct Search {
    std::string_view component;
    char* found;
    int matches;
  } search{component, found, 0};
  auto visit = [](std::string_view entryName, void* context) {
    auto& search = *static_cast<Search*>(context);
    if (SameIgnoringCase(entryName, search.component) && ++search.matches == 1) {
      std::memcpy(search.found, entryName.data(), entryName.size());
    }
    return search.matches <= 1;
  };
  return ListDirectory(directory, visit, &search) && search.matches == 1;
}

// Appends the name on disk of `component` to `builder`, or gives the failure of its lookup.
FailureCode AppendComponent(PathBuilder& builder, std::string_view component, bool last) {
  size_t start = builder.length;
  builder.append(component);
  FileStatus status;
  if (component == "." || component == ".." ||
      RetryInterrupted([&] { return LinkStatusAt(builder.path.bytes, status); }) == 0) {
    return kNoFailure;
  }
  int exactError = errno;
  builder.length = start;
  builder.path.bytes[start] = '\0';
  if (exactError != ENOENT) return FailureFromErrno(exactError, FileOperation::open);
  const char* directory = start == 0 ? "." : builder.path.bytes;
  char found[kNameLimit];
  bool unique = FindIgnoringCase(directory, component, found);
  if (!unique) return last ? kFileNotFound : kPathNotFound;
  builder.append(std::string_view(found, component.size()));
  return kNoFailure;
}

}  // namespace

bool SameIgnoringCase(std::string_view name, std::string_view other) {
  if (name.size() != other.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (UpperOf(name[i]) != UpperOf(other[i])) return false;
  }
  return true;
}

Text UsableName(const Text& name) {
  std::string_view usable = name.view();
  usable = usable.substr(0, usable.find('\0'));
  return Text::of(usable.substr(0, kNameLimit));
}

FailureCode ResolveName(const Text& name, HostPath& path) {
  Text usable = UsableName(name);
  std::string_view rest = usable.view();
  PathBuilder builder{path};
  builder.append("");
  // There are no drives: a name with a drive prefix names no file.
  if (NamesADrive(rest)) return kPathNotFound;
  if (!rest.empty() && IsSeparator(rest.front())) builder.append("/");
  bool endsInSeparator = !rest.empty() && IsSeparator(rest.back());
  while (!rest.empty()) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end == 0) break;
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end);
    bool last = rest.find_first_not_of("\\/") == std::string_view::npos;
    builder.separate();
    FailureCode code = AppendComponent(builder, component, last);
    if (code != kNoFailure) return code;
  }
  // A name that ends in a separator names a directory, and only the host can say whether
  // its last component is one.
  if (endsInSeparator) builder.separate();
  return kNoFailure;
}
