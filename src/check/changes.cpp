// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#include "check/changes.h"

#include <algorithm>
#include <string>

#include "io/glyphs.h"
#include "io/output.h"
#include "patch/patch_run.h"
#include "text/text_helpers.h"

void NoteChange(Changes& changes, const PatchRun& run, const Text& name, uint32_t offset, uint8_t before, uint8_t now) {
  // A write to a device that keeps nothing (/dev/null) changes no byte of any file.
  if (!run.target.keepsWrites()) return;
  const FileIdentity& file = run.target.file();
  auto [known, added] = changes.fileOf.try_emplace({file.device, file.inode}, changes.names.size());
  if (added) changes.names.push_back(name);
  changes.writes.push_back({known->second, offset, before, now});
}

bool ListChanges(Changes& changes) {
  // By file and offset; a byte patched again keeps the value it had before the run.
  std::vector<Changes::Write>& writes = changes.writes;
  std::stable_sort(writes.begin(), writes.end(), [](const Changes::Write& a, const Changes::Write& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
  });
  std::string out;
  for (size_t i = 0; i < writes.size();) {
    size_t last = i;
    while (last + 1 < writes.size() && writes[last + 1].file == writes[i].file &&
           writes[last + 1].offset == writes[i].offset) {
      ++last;
    }
    const Changes::Write& first = writes[i];
    uint8_t now = writes[last].now;
    i = last + 1;
    if (first.before == now) continue;
    const Text& name = changes.names[first.file];
    char glyph[kMaxGlyphBytes];
    for (int k = 0; k < name.length; ++k) {
      out.append(glyph, PutGlyph(static_cast<unsigned char>(name.bytes[k]), glyph));
    }
    out += '\t';
    out.append(HexText(first.offset, 8).view());
    out += '\t';
    out.append(HexText(first.before, 2).view());
    out += '\t';
    out.append(HexText(now, 2).view());
    out += '\n';
  }
  return WriteAll(kReportDescriptor, out.data(), out.size()) == 0;
}
