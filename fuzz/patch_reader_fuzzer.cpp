// Fuzzes the readers of IPS, UPS, BPS, VCDIFF and BDF patches in-process: any input is a patch against one
// small fixed file, and is either refused with one line or gives changes that a patch of that
// format could give: ascending, each offset once and inside the file, each old byte the file's
// and different from the new one, for UPS and BPS with the CRC-32 the patch promises (a VCDIFF
// patch checks its windows' Adler-32s itself). The
// changes written back in each format and read again are the same changes; an IPS patch's changes
// give the bytes its records give when applied one after the other.
//
// The input's first byte chooses what is mended before the rest is read as the patch, so that
// the fuzzer gets past the checksums to the actions: bit 0 gives the patch its own CRC-32, bit 1
// gives it the file's as the source's, bit 2 gives it the CRC-32 of what it makes as the
// target's (from a first reading that found only that wrong); bit 3 reads the patch backwards
// (--reverse), the file then standing for its target and what it makes for its source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "formats/patch_formats.h"

namespace {

constexpr uint8_t kSealOwn = 1;
constexpr uint8_t kSourceIsTheFile = 2;
constexpr uint8_t kTargetAsMade = 4;
constexpr uint8_t kBackwards = 8;

const std::string& File() {
  static const std::string file = [] {
    std::string f(64, '\0');
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>(i * 37 + 11);
    f[0x10] = '\0';
    return f;
  }();
  return file;
}

PatchSource Whole() {
  PatchSource whole;
  whole.bytes = {reinterpret_cast<const uint8_t*>(File().data()), File().size()};
  return whole;
}

[[noreturn]] void Fail(const char* why, const std::string& detail = {}) {
  std::fprintf(stderr, "zembrix fuzz check failed: %s %s\n", why, detail.c_str());
  std::abort();
}

bool IsSealed(const std::string& patch) {
  return patch.size() >= 16 && (patch.compare(0, 4, "UPS1") == 0 || patch.compare(0, 4, "BPS1") == 0);
}

void PutLe32(std::string& patch, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) patch[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

uint32_t Le32(const std::string& patch, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(patch[at + static_cast<size_t>(i)]);
  return value;
}

void Seal(std::string& patch) { PutLe32(patch, patch.size() - 4, Crc32(0, patch.data(), patch.size() - 4)); }

std::string Read(const std::string& patch, PatchFacts& facts, std::vector<ByteChange>& changes,
                 bool backwards = false) {
  return ApplyPatch({reinterpret_cast<const uint8_t*>(patch.data()), patch.size()}, Whole(), {"P", "F", backwards},
                    facts, changes);
}

// Mends what the input's first byte asks for.
std::string Mended(const uint8_t* data, size_t size) {
  std::string patch(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!IsSealed(patch)) return patch;
  bool backwards = (data[0] & kBackwards) != 0;
  // Read backwards, the file stands for the target and what is made for the source.
  size_t fileCrc = patch.size() - (backwards ? 8 : 12);
  size_t madeCrc = patch.size() - (backwards ? 12 : 8);
  if ((data[0] & kSourceIsTheFile) != 0) PutLe32(patch, fileCrc, Crc32(0, File().data(), File().size()));
  if ((data[0] & kSealOwn) != 0) Seal(patch);
  if ((data[0] & kTargetAsMade) == 0) return patch;
  PatchFacts facts;
  std::vector<ByteChange> changes;
  Read(patch, facts, changes, backwards);
  const Finding& found = facts.finding;
  if (found.refusal != Refusal::damaged || found.damage != Damage::resultCrc) return patch;
  PutLe32(patch, madeCrc, found.first);
  Seal(patch);
  return patch;
}

void CheckChanges(const std::vector<ByteChange>& changes) {
  const std::string& file = File();
  for (size_t i = 0; i < changes.size(); ++i) {
    const ByteChange& c = changes[i];
    if (c.offset >= file.size()) Fail("a change outside the file");
    if (i > 0 && c.offset <= changes[i - 1].offset) Fail("changes not ascending and unique");
    if (c.before != static_cast<unsigned char>(file[c.offset])) Fail("an old byte that is not the file's");
    if (c.before == c.now) Fail("a change that changes nothing");
  }
}

// An IPS patch applied as the format says, record after record over a copy of the file, the
// file's size kept (the reader has refused every other): the changes must give the same bytes.
void CheckIpsByHand(const std::string& patch, const std::vector<ByteChange>& changes) {
  std::string made = File();
  auto byte = [&](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(patch[at])); };
  for (size_t at = 5; patch.compare(at, 3, "EOF") != 0;) {
    uint32_t offset = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    uint32_t length = byte(at + 3) << 8 | byte(at + 4);
    bool run = length == 0;
    if (run) length = byte(at + 5) << 8 | byte(at + 6);
    for (uint32_t i = 0; i < length && offset + i < made.size(); ++i)
      made[offset + i] = patch[run ? at + 7 : at + 5 + i];
    at += run ? 8 : 5 + length;
  }
  std::string result = File();
  for (const ByteChange& c : changes) result[c.offset] = static_cast<char>(c.now);
  if (result != made) Fail("the changes are not what the records make");
}

// The CRC-32 the patch promises for what it makes: the target's, or, applied backwards (UPS),
// the source's.
void CheckPromise(const std::string& patch, const PatchFacts& facts, const std::vector<ByteChange>& changes) {
  if (!facts.sealed.read) return;
  std::string result = File();
  for (const ByteChange& c : changes) result[c.offset] = static_cast<char>(c.now);
  uint32_t promised = Le32(patch, patch.size() - (facts.backwards ? 12 : 8));
  if (Crc32(0, result.data(), result.size()) != promised) Fail("the result is not what the patch promises");
}

void CheckWrittenBack(const std::vector<ByteChange>& changes) {
  for (PatchFormat format : {PatchFormat::ips, PatchFormat::ups, PatchFormat::bps, PatchFormat::vcdiff}) {
    std::string written;
    std::string made = MakePatch(format, Whole(), {{}, &changes, {}}, {}, {"P", "F"}, written);
    if (!made.empty()) Fail("no patch is made of the changes:", made);
    PatchFacts facts;
    std::vector<ByteChange> again;
    std::string problem = Read(written, facts, again);
    if (!problem.empty()) Fail("a written patch is refused:", problem);
    if (again.size() != changes.size()) Fail("a written patch reads back to other changes", FormatRow(format).name);
    for (size_t i = 0; i < again.size(); ++i) {
      if (again[i].offset != changes[i].offset || again[i].now != changes[i].now) {
        Fail("a written patch reads back to other changes", FormatRow(format).name);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string patch = Mended(data, size);
  PatchFacts facts;
  std::vector<ByteChange> changes;
  std::string problem = Read(patch, facts, changes, (data[0] & kBackwards) != 0);
  if (!problem.empty()) {
    if (problem.find('\n') != std::string::npos) Fail("a refusal of more than one line");
    return 0;
  }
  CheckChanges(changes);
  CheckPromise(patch, facts, changes);
  if (facts.format == PatchFormat::ips) CheckIpsByHand(patch, changes);
  CheckWrittenBack(changes);
  return 0;
}
