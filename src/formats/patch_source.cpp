// A file taken whole as the patch formats read it.
#include "formats/patch_source.h"

#include "io/file_crc.h"

// Pairs a view of the file's bytes with captureless callbacks that cast `host` back to the
// WholeFile and forward to its read, checksum and page calls. Nothing is copied, so `file` must
// outlive the source and stay where it is. `order` and `start` keep their zeros, so offsets reach
// the host unshifted.
PatchSource SourceOf(WholeFile& file) {
  PatchSource source;
  source.bytes = {file.bytes, static_cast<size_t>(file.size)};
  source.host = &file;
  source.passed = [](void* host, uint64_t offset, uint64_t length) {
    ForgetPages(*static_cast<WholeFile*>(host), offset, length);
  };
  source.inOrder = [](void* host, bool inOrder) { ReadInOrder(*static_cast<WholeFile*>(host), inOrder); };
  source.crcOf = [](void* host, uint64_t offset, uint64_t length, uint32_t& crc) {
    return CrcOfRange(*static_cast<WholeFile*>(host), offset, length, crc);
  };
  source.readAt = [](void* host, uint64_t offset, uint8_t* to, size_t length) {
    return ReadRange(*static_cast<WholeFile*>(host), offset, to, length);
  };
  source.sumsOf = [](void* host, uint64_t offset, uint64_t length, FileSums& sums) {
    return SumsOfRange(*static_cast<WholeFile*>(host), offset, length, sums);
  };
  return source;
}
