// Fuzzes the patch maker in-process: any input is two small files, OLD and NEW, and a choice of
// level and VCDIFF coder. Of every pair the maker must make a patch in each format (the inputs
// stay far below IPS's 16 MiB), and the patch must make NEW: written by its format's reader as
// zembrix-convert --apply writes a file, as the changes of a script where the sizes agree, and,
// for IPS, UPS and BPS, applied by hand as the formats say; a UPS patch also gives OLD back from
// NEW, as a PPF patch does by its undo data, and UPS and BPS carry the CRC-32s of OLD, NEW and
// themselves. PPF cannot make a file shorter, and makes no patch of a shorter NEW.
//
// The input's first byte chooses the level (its value modulo 10, 0 the default) and the coder
// (its tenths modulo 3: LZMA, none, DJW); the next two, little-endian, how many of the bytes
// after them are OLD (modulo their count plus one); the rest is NEW.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "formats/patch_formats.h"
#include "support/by_hand.h"
#include "support/in_memory.h"

namespace {

std::string scratch;

[[noreturn]] void Fail(const char* why, const std::string& detail = {}) {
  std::fprintf(stderr, "zembrix fuzz check failed: %s %s\n", why, detail.c_str());
  std::abort();
}

void RemoveScratch() {
  if (!scratch.empty()) rmdir(scratch.c_str());
}

// The directory of the files written, made by the process that runs the inputs.
const std::string& Scratch() {
  if (!scratch.empty()) return scratch;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zembrix-maker-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) Fail("mkdtemp", base + ": " + std::strerror(errno));
  scratch = base;
  std::atexit(RemoveScratch);
  return scratch;
}

// The file the patch makes of `file` (backwards where asked), read back before it is dropped.
std::string Written(const std::string& patch, const std::string& file, bool backwards, const char* format) {
  OutputStream out;
  if (int error = OpenOutput(Scratch() + "/made", out)) Fail("cannot open the output:", std::strerror(error));
  PatchFacts facts;
  std::string problem = MakeFile(Span(patch), Whole(file), {"P", "F", backwards}, facts, out);
  if (!problem.empty()) {
    Fail(backwards ? "the patch made is refused as it is applied backwards:"
                   : "the patch made is refused as a file is written:",
         std::string(format) + ": " + problem);
  }
  std::string made(static_cast<size_t>(facts.madeSize), '\0');
  if (int error = ReadBack(out, 0, reinterpret_cast<uint8_t*>(made.data()), made.size())) {
    Fail("cannot read the output back:", std::strerror(error));
  }
  AbandonOutput(out);
  return made;
}

uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void CheckSealed(const std::string& patch, const std::string& old, const std::string& now, const char* format) {
  size_t end = patch.size();
  if (end < 16) Fail("a sealed patch too short for its checksums:", format);
  if (Le32(patch, end - 12) != Crc32(0, old.data(), old.size())) Fail("OLD's CRC-32 is not OLD's:", format);
  if (Le32(patch, end - 8) != Crc32(0, now.data(), now.size())) Fail("NEW's CRC-32 is not NEW's:", format);
  if (Le32(patch, end - 4) != Crc32(0, patch.data(), end - 4)) Fail("the patch's own CRC-32 is wrong:", format);
}

void CheckFormat(PatchFormat format, const std::string& old, const std::string& now, const MakeSettings& settings) {
  const char* name = FormatRow(format).name;
  std::string patch;
  std::string problem = MakePatch(format, Whole(old, "old"), {Span(now), nullptr, "new"}, settings, {"P", "F"}, patch);
  if (!problem.empty()) Fail("no patch is made:", std::string(name) + ": " + problem);
  if (Written(patch, old, false, name) != now) Fail("the patch written makes another file:", name);
  if (old.size() == now.size()) {
    std::vector<ByteChange> changes;
    PatchFacts facts;
    problem = ApplyPatch(Span(patch), Whole(old), {"P", "F"}, facts, changes);
    if (!problem.empty()) Fail("the patch made is refused as a script:", std::string(name) + ": " + problem);
    std::string changed = old;
    for (const ByteChange& c : changes) changed[c.offset] = static_cast<char>(c.now);
    if (changed != now) Fail("the patch made changes the file into another:", name);
  }
  bool (*byHand)(const std::string&, const std::string&, std::string&) = format == PatchFormat::ips   ? IpsByHand
                                                                         : format == PatchFormat::ups ? UpsByHand
                                                                         : format == PatchFormat::bps ? BpsByHand
                                                                                                      : nullptr;
  std::string made;
  if (byHand != nullptr && (!byHand(patch, old, made) || made != now)) {
    Fail("applied as the format says, the patch makes another file:", name);
  }
  if (format == PatchFormat::ups || format == PatchFormat::bps) CheckSealed(patch, old, now, name);
  if (format == PatchFormat::ups && Written(patch, now, true, name) != old) Fail("backwards, UPS does not give OLD");
  // PPF's undo data gives OLD back, NEW's added bytes zeroed (nothing makes a file shorter).
  if (format == PatchFormat::ppf && now != old &&
      Written(patch, now, true, name) != old + std::string(now.size() - old.size(), '\0')) {
    Fail("backwards, PPF does not give OLD");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t oldSize = (data[1] | size_t{data[2]} << 8) % (input.size() + 1);
  const std::string old = input.substr(0, oldSize);
  const std::string now = input.substr(oldSize);
  MakeSettings settings{.level = data[0] % 10};
  settings.coder = (data[0] / 10) % 3 == 0   ? VcdiffCoder::lzma
                   : (data[0] / 10) % 3 == 1 ? VcdiffCoder::none
                                             : VcdiffCoder::djw;
  for (PatchFormat format :
       {PatchFormat::ips, PatchFormat::ups, PatchFormat::bps, PatchFormat::vcdiff, PatchFormat::ppf}) {
    // PPF cannot make a file shorter: it says so, and makes no patch.
    if (format == PatchFormat::ppf && now.size() < old.size()) {
      std::string patch;
      if (MakePatch(format, Whole(old, "old"), {Span(now), nullptr, "new"}, settings, {"P", "F"}, patch).empty()) {
        Fail("a PPF patch is made of a NEW shorter than OLD");
      }
      continue;
    }
    CheckFormat(format, old, now, settings);
  }
  return 0;
}
