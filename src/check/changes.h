// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "text/text.h"

struct PatchRun;

struct Changes {
  // Every write in the order made: the file (in the order of its first change), the offset,
  // the byte before and after. Sorted once, when listed.
  struct Write {
    size_t file;
    uint32_t offset;
    uint8_t before;
    uint8_t now;
  };
  std::vector<Write> writes;
  // The files by identity (device, inode), and the name each was first changed through.
  std::map<std::pair<uint64_t, uint64_t>, size_t> fileOf;
  std::vector<Text> names;
  // The file of the last write, which most writes share: a script patches one file for many
  // lines in a row.
  std::pair<uint64_t, uint64_t> lastIdentity;
  size_t lastFile = SIZE_MAX;
};

// After a PATCHBYTE has written `now` over `before` at `offset` of the run's target, opened
// by the name `name`.
void NoteChange(Changes& changes, const PatchRun& run, const Text& name, uint32_t offset, uint8_t before, uint8_t now);

// Lists on standard output, one line per byte whose value would differ after the run: the
// file as the script named it, the offset, the old and the new value in hexadecimal, separated
// by tabs (the name's bytes as the console shows them). False if the list could not be written.
bool ListChanges(Changes& changes);
