// The bytes a run would change, recorded through its hooks: zembrix-check lists them, and
// zembrix-convert writes the patch of them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "io/opened_file.h"
#include "text/text.h"

struct PatchRun;

struct RunChanges {
  // Every write in the order made: the file (an index into `files`), the offset, the byte
  // before and after. Sorted once, when the run is over.
  struct Write {
    uint32_t file;
    uint32_t offset;
    uint8_t before;
    uint8_t now;
  };
  std::vector<Write> writes;
  // The files in the order of their first write, each with the name it was first written
  // through.
  struct File {
    FileIdentity identity;
    Text name;
  };
  std::vector<File> files;
  std::map<FileIdentity, uint32_t> fileOf;
  // The file of the last write, which most writes share: a script patches one file for many
  // lines in a row.
  FileIdentity lastIdentity;
  uint32_t lastFile = UINT32_MAX;
};

// After a PATCHBYTE has written `now` over `before` at `offset` of the run's target, opened by
// `name`. A write to a device that keeps nothing (/dev/null) changes no byte of any file.
void RecordWrite(RunChanges& changes, const PatchRun& run, const Text& name, uint32_t offset, uint8_t before,
                 uint8_t now);

// Puts the writes in order: by file, then offset, the writes of one byte in the order made.
void SortWrites(RunChanges& changes);

// Once sorted: `use(file, offset, before, now)` for each byte whose value the run changes, with
// the byte it held before the run (its first write's) and the one its last write leaves, by file
// and ascending offset.
template <typename Use>
void EachChange(const RunChanges& changes, Use use) {
  const std::vector<RunChanges::Write>& writes = changes.writes;
  for (size_t i = 0; i < writes.size();) {
    size_t last = i;
    while (last + 1 < writes.size() && writes[last + 1].file == writes[i].file &&
           writes[last + 1].offset == writes[i].offset) {
      ++last;
    }
    const RunChanges::Write& first = writes[i];
    uint8_t now = writes[last].now;
    i = last + 1;
    if (first.before != now) use(first.file, first.offset, first.before, now);
  }
}
