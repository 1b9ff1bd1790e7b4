// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#include "check/changes.h"

#include <algorithm>
#include <memory>
#include <string>

#include "io/glyphs.h"
#include "io/output.h"
#include "patch/patch_run.h"
#include "text/text_helpers.h"

void NoteChange(Changes& changes, const PatchRun& run, const Text& name, uint32_t offset, uint8_t before, uint8_t now) {
  // A write to a device that keeps nothing (/dev/null) changes no byte of any file.
  if (!run.target.keepsWrites()) return;
  const FileIdentity& file = run.target.file();
  std::pair<uint64_t, uint64_t> identity{file.device, file.inode};
  if (changes.lastFile == SIZE_MAX || identity != changes.lastIdentity) {
    auto [known, added] = changes.fileOf.try_emplace(identity, changes.names.size());
    if (added) changes.names.push_back(name);
    changes.lastIdentity = identity;
    changes.lastFile = known->second;
  }
  changes.writes.push_back({changes.lastFile, offset, before, now});
}

namespace {

// One stable counting pass over `writes` by `key`, which is below `buckets`.
template <typename Key>
void CountingPass(std::vector<Changes::Write>& writes, std::vector<Changes::Write>& spare, size_t buckets, Key key) {
  std::vector<size_t> start(buckets + 1, 0);
  for (const Changes::Write& write : writes) ++start[key(write) + 1];
  for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  spare.resize(writes.size());
  for (const Changes::Write& write : writes) spare[start[key(write)]++] = write;
  writes.swap(spare);
}

// By file and offset, writes to the same byte in the order made. Many writes go by three
// counting passes (the offset's low half, its high half, the file), which cost less than a
// merge sort's comparisons; a few by the merge sort.
void SortWrites(std::vector<Changes::Write>& writes, size_t files) {
  if (writes.size() < 4096) {
    std::stable_sort(writes.begin(), writes.end(), [](const Changes::Write& a, const Changes::Write& b) {
      return a.file != b.file ? a.file < b.file : a.offset < b.offset;
    });
    return;
  }
  std::vector<Changes::Write> spare;
  CountingPass(writes, spare, 1 << 16, [](const Changes::Write& w) { return w.offset & 0xFFFFu; });
  CountingPass(writes, spare, 1 << 16, [](const Changes::Write& w) { return w.offset >> 16; });
  if (files > 1) CountingPass(writes, spare, files, [](const Changes::Write& w) { return w.file; });
}

// Calls `use(first, now)` for each byte whose value the sorted writes change: its first write
// (the offset and the byte before the run) and the byte its last write leaves.
template <typename Use>
void EachChange(const std::vector<Changes::Write>& writes, Use use) {
  for (size_t i = 0; i < writes.size();) {
    size_t last = i;
    while (last + 1 < writes.size() && writes[last + 1].file == writes[i].file &&
           writes[last + 1].offset == writes[i].offset) {
      ++last;
    }
    const Changes::Write& first = writes[i];
    uint8_t now = writes[last].now;
    i = last + 1;
    if (first.before != now) use(first, now);
  }
}

}  // namespace

bool ListChanges(Changes& changes) {
  // A byte patched again keeps the value it had before the run.
  std::vector<Changes::Write>& writes = changes.writes;
  SortWrites(writes, changes.names.size());
  // Each name as the console shows it, made once.
  std::vector<std::string> shown;
  for (const Text& name : changes.names) {
    std::string glyphs;
    char glyph[kMaxGlyphBytes];
    for (int k = 0; k < name.length; ++k)
      glyphs.append(glyph, PutGlyph(static_cast<unsigned char>(name.bytes[k]), glyph));
    shown.push_back(std::move(glyphs));
  }
  // NAME, then a tab, the offset, a tab, the old byte, a tab, the new byte and the line's end,
  // put in room made for all the lines at once.
  constexpr char kTail[] = "\t00000000\t00\t00\n";
  constexpr size_t kTailSize = sizeof kTail - 1;
  size_t total = 0;
  EachChange(writes, [&](const Changes::Write& first, uint8_t) { total += shown[first.file].size() + kTailSize; });
  std::unique_ptr<char[]> out(new char[total]);
  char* at = out.get();
  EachChange(writes, [&](const Changes::Write& first, uint8_t now) {
    const std::string& name = shown[first.file];
    at = std::copy(name.begin(), name.end(), at);
    std::copy_n(kTail, kTailSize, at);
    PutHex(at + 1, first.offset, 8);
    PutHex(at + 10, first.before, 2);
    PutHex(at + 13, now, 2);
    at += kTailSize;
  });
  return WriteAll(kReportDescriptor, out.get(), total) == 0;
}
