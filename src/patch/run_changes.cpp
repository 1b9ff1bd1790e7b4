// The bytes a run would change: recording the writes, and putting them in order.
#include "patch/run_changes.h"

#include <algorithm>

#include "patch/patch_run.h"

void RecordWrite(RunChanges& changes, const PatchRun& run, const Text& name, uint32_t offset, uint8_t before,
                 uint8_t now) {
  if (!run.target.keepsWrites()) return;
  const FileIdentity& identity = run.target.file();
  if (changes.lastFile == UINT32_MAX || identity != changes.lastIdentity) {
    auto [known, added] = changes.fileOf.try_emplace(identity, static_cast<uint32_t>(changes.files.size()));
    if (added) changes.files.push_back({identity, name});
    changes.lastIdentity = identity;
    changes.lastFile = known->second;
  }
  changes.writes.push_back({changes.lastFile, offset, before, now});
}

namespace {

using Write = RunChanges::Write;

// One stable counting pass over `writes` by `key`, which is below `buckets`.
template <typename Key>
void CountingPass(std::vector<Write>& writes, std::vector<Write>& spare, size_t buckets, Key key) {
  std::vector<size_t> start(buckets + 1, 0);
  for (const Write& write : writes) ++start[key(write) + 1];
  for (size_t b = 1; b <= buckets; ++b) start[b] += start[b - 1];
  spare.resize(writes.size());
  for (const Write& write : writes) spare[start[key(write)]++] = write;
  writes.swap(spare);
}

}  // namespace

// Many writes go by three counting passes (the offset's low half, its high half, the file),
// which cost less than a merge sort's comparisons; a few by the merge sort.
void SortWrites(RunChanges& changes) {
  std::vector<Write>& writes = changes.writes;
  if (writes.size() < 4096) {
    std::stable_sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) {
      return a.file != b.file ? a.file < b.file : a.offset < b.offset;
    });
    return;
  }
  std::vector<Write> spare;
  CountingPass(writes, spare, 1 << 16, [](const Write& w) { return w.offset & 0xFFFFu; });
  CountingPass(writes, spare, 1 << 16, [](const Write& w) { return w.offset >> 16; });
  if (changes.files.size() > 1)
    CountingPass(writes, spare, changes.files.size(), [](const Write& w) { return w.file; });
}
