// zembrix-check --changes: the bytes a run would change, listed once it has ended by itself.
#include "check/changes.h"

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
  // A byte patched again keeps the value it had before the run.
  auto [byte, first] = changes.bytes.try_emplace({known->second, offset}, Changes::Byte{before, now});
  if (!first) byte->second.now = now;
}

bool ListChanges(const Changes& changes) {
  std::string out;
  for (const auto& [where, byte] : changes.bytes) {
    if (byte.before == byte.now) continue;
    const Text& name = changes.names[where.first];
    char glyph[kMaxGlyphBytes];
    for (int i = 0; i < name.length; ++i) {
      out.append(glyph, PutGlyph(static_cast<unsigned char>(name.bytes[i]), glyph));
    }
    out += '\t';
    out.append(HexText(where.second, 8).view());
    out += '\t';
    out.append(HexText(byte.before, 2).view());
    out += '\t';
    out.append(HexText(byte.now, 2).view());
    out += '\n';
  }
  return WriteAll(kReportDescriptor, out.data(), out.size()) == 0;
}
