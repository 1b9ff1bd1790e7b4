// Why a name the script gives cannot be opened for reading and writing, for the dry run's notes.
#include "dry/file_diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "host/file_bytes.h"
#include "host/host_calls.h"
#include "host/host_platform.h"
#include "io/file_names.h"
#include "io/stream_files.h"

namespace {

// The entries of the name's directory that match its last component when case is ignored.
std::vector<std::string> CaseTwins(std::string_view usable) {
  size_t split = usable.find_last_of("\\/");
  std::string_view leaf = split == std::string_view::npos ? usable : usable.substr(split + 1);
  std::string directory = ".";
  if (split != std::string_view::npos) {
    HostPath path;
    Text dir = Text::of(usable.substr(0, split == 0 ? 1 : split));
    if (ResolveName(dir, path) != kNoFailure) return {};
    directory = path.bytes;
  }
  struct Search {
    std::string_view leaf;
    std::vector<std::string> twins;
  } search{leaf, {}};
  auto visit = [](std::string_view found, void* context) {
    auto& search = *static_cast<Search*>(context);
    if (SameIgnoringCase(found, search.leaf)) search.twins.emplace_back(found);
    return true;
  };
  ListDirectory(directory.c_str(), visit, &search);
  std::sort(search.twins.begin(), search.twins.end());
  return std::move(search.twins);
}

// What the host's error number for an open that failed tells of the file.
OpenObstacle ObstacleOfError(int error) {
  using Kind = OpenObstacle::Kind;
  switch (error) {
    case EACCES:
    case EPERM:
      return {.kind = Kind::readOnly};
    case EROFS:
      return {.kind = Kind::readOnlyFileSystem};
    case ETXTBSY:
      return {.kind = Kind::runningProgram};
    default:
      return {.kind = Kind::hostError, .error = error};
  }
}

}  // namespace

OpenObstacle WhyNotOpenable(const Text& name) {
  using Kind = OpenObstacle::Kind;
  Text usable = UsableName(name);
  HostPath path;
  if (usable.empty() || ResolveName(usable, path) != kNoFailure) {
    std::vector<std::string> twins = CaseTwins(usable.view());
    if (twins.size() < 2) return {};
    return {.kind = Kind::caseTwins, .twins = std::move(twins)};
  }
  FileStatus status;
  if (StatusAt(path.bytes, status) != 0) return {};
  if (status.type == FileType::directory) return {.kind = Kind::directory};
  int fd = RetryInterrupted([&] { return OpenPath(path.bytes, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (fd < 0) return ObstacleOfError(errno);
  CloseFile(fd);
  return {};
}

bool ReadAsItIs(const Text& name, std::string& bytes) {
  HostPath path;
  return ResolveName(name, path) == kNoFailure && ReadWhole(path.bytes, bytes) == 0;
}
