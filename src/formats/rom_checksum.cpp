// The checksums a cartridge ROM's header holds, found and computed over the file's bytes.
#include "formats/rom_checksum.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "checksum/crc32.h"
#include "formats/views.h"

namespace {

uint32_t Big16(std::span<const uint8_t> rom, uint64_t at) { return static_cast<uint32_t>(rom[at] << 8 | rom[at + 1]); }
uint32_t Little16(std::span<const uint8_t> rom, uint64_t at) {
  return static_cast<uint32_t>(rom[at] | rom[at + 1] << 8);
}
uint32_t Big32(std::span<const uint8_t> rom, uint64_t at) { return Big16(rom, at) << 16 | Big16(rom, at + 2); }

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// A sum whose bytes stand at `at` onwards, `values` each `width` bytes wide, stored and computed
// in the byte order of the system (big-endian unless `little`).
RomSum SumAt(const char* name, std::span<const uint8_t> rom, uint64_t at, int width, bool little,
             std::initializer_list<uint32_t> values) {
  RomSum sum;
  sum.name = name;
  uint64_t offset = at;
  for (uint32_t value : values) {
    uint32_t stored = 0;
    for (int i = 0; i < width; ++i) {
      int shift = 8 * (little ? i : width - 1 - i);
      sum.offsets.push_back(offset);
      sum.stored.push_back(rom[offset]);
      sum.computed.push_back(static_cast<uint8_t>(value >> shift));
      stored |= static_cast<uint32_t>(rom[offset]) << shift;
      ++offset;
    }
    const char* slash = sum.storedText.empty() ? "" : "/";
    // (Appended in turn: GCC 12 at -O3 takes a text put before a string for an overlapping copy.)
    sum.storedText.append(slash).append(Hex(stored, 2 * width));
    sum.computedText.append(slash).append(Hex(value, 2 * width));
  }
  return sum;
}

// --- Game Boy --------------------------------------------------------------------------------

// The header's ROM size byte names the file's size: 32 KiB doubled as often as it says.
bool GameBoyShape(std::span<const uint8_t> rom) {
  return rom.size() >= 0x8000 && rom[0x148] <= 8 && rom.size() == uint64_t{0x8000} << rom[0x148];
}

uint8_t GameBoyHeaderSum(std::span<const uint8_t> rom) {
  uint8_t x = 0;
  for (uint64_t at = 0x134; at <= 0x14C; ++at) x = static_cast<uint8_t>(x - rom[at] - 1);
  return x;
}

// --- SNES ------------------------------------------------------------------------------------

constexpr uint64_t kLoRom = 0x7FC0, kHiRom = 0xFFC0, kExHiRom = 0x40FFC0;

bool ValidMapMode(uint8_t mode) {
  if ((mode & 0xE0) != 0x20) return false;
  int low = mode & 0x0F;
  return low == 0 || low == 1 || low == 2 || low == 3 || low == 5 || low == 0xA;
}

bool MapModeNames(uint8_t mode, uint64_t header) {
  int low = mode & 0x0F;
  if (header == kLoRom) return low == 0 || low == 2 || low == 3;
  if (header == kHiRom) return low == 1 || low == 0xA;
  return low == 5;
}

bool PairAddsUp(std::span<const uint8_t> rom, uint64_t header) {
  return Little16(rom, header + 0x1C) + Little16(rom, header + 0x1E) == 0xFFFF;
}

// The bytes [begin, end) summed, the checksum's four bytes at `header` + 0x1C counted as
// FF FF 00 00.
uint32_t SnesRange(std::span<const uint8_t> rom, uint64_t begin, uint64_t end, uint64_t header) {
  uint32_t sum = 0;
  for (uint64_t at = begin; at < end; ++at) sum += rom[at];
  for (uint64_t at = header + 0x1C; at < header + 0x20; ++at) {
    if (at < begin || at >= end) continue;
    sum -= rom[at];
    sum += at < header + 0x1E ? 0xFF : 0;
  }
  return sum;
}

// The sum of [begin, end) as the console's mirroring sees it: the largest power of two at its
// start once, and the rest, summed the same way to a power of two of its own, repeated until
// it fills as much again. Returns the sum and, in `span`, the power of two it covers.
uint32_t SnesMirrored(std::span<const uint8_t> rom, uint64_t begin, uint64_t end, uint64_t header, uint64_t& span) {
  uint64_t size = end - begin;
  uint64_t power = 1;
  while (power * 2 <= size) power *= 2;
  uint32_t sum = SnesRange(rom, begin, begin + power, header);
  span = power;
  if (power == size) return sum;
  uint64_t restSpan = 0;
  uint32_t rest = SnesMirrored(rom, begin + power, end, header, restSpan);
  sum += rest * static_cast<uint32_t>(power / restSpan);
  span = power * 2;
  return sum;
}

// The header to take: a valid map mode and a pair that adds up first, else a map mode that
// names its own place; 0 where none has either.
uint64_t SnesHeader(std::span<const uint8_t> rom, bool pairWanted) {
  for (uint64_t header : {kLoRom, kHiRom, kExHiRom}) {
    if (rom.size() < header + 0x40 || !ValidMapMode(rom[header + 0x15])) continue;
    if (pairWanted ? PairAddsUp(rom, header) : MapModeNames(rom[header + 0x15], header)) return header;
  }
  return 0;
}

bool SnesWith(std::span<const uint8_t> rom, RomChecksums& found, bool pairWanted) {
  uint64_t header = SnesHeader(rom, pairWanted);
  if (header == 0) return false;
  uint64_t span = 0;
  uint32_t checksum = SnesMirrored(rom, 0, rom.size(), header, span) & 0xFFFF;
  found.kind = RomKind::snes;
  found.system = "SNES";
  found.sums = {SumAt("complement/checksum", rom, header + 0x1C, 2, true, {checksum ^ 0xFFFF, checksum})};
  return true;
}

// --- N64 -------------------------------------------------------------------------------------

constexpr uint64_t kN64Start = 0x1000, kN64Length = 0x100000;

uint32_t RotateLeft(uint32_t value, uint32_t by) {
  by &= 31;
  return by == 0 ? value : value << by | value >> (32 - by);
}

// An N64 ROM begins with these four bytes in its own order.
constexpr uint8_t kN64First[] = {0x80, 0x37, 0x12, 0x40};

// A ROM in another of N64's byte orders, as the z64 order has it: as far as its CRCs reach.
bool N64InAnyOrder(std::span<const uint8_t> file, RomChecksums& found) {
  if (file.size() < 4) return false;
  for (uint32_t order : {0u, 1u, 3u}) {
    // Another order swaps within whole words, which a file of another size does not hold.
    if (order != 0 && file.size() % 4 != 0) continue;
    bool first = true;
    for (uint32_t i = 0; i < 4; ++i) first = first && file[i ^ order] == kN64First[i];
    if (!first) continue;
    std::vector<uint8_t> z64(std::min<size_t>(file.size(), kN64Start + kN64Length));
    for (size_t i = 0; i < z64.size(); ++i) z64[i] = file[i ^ order];
    if (!N64Sums(z64, found)) return false;
    found.order = order;
    for (RomSum& sum : found.sums) {
      for (uint64_t& offset : sum.offsets) offset ^= order;
    }
    return true;
  }
  return false;
}

// --- Recognition -----------------------------------------------------------------------------

// A Game Boy ROM by its shape, and where asked by a header checksum that is right.
bool GameBoyWith(std::span<const uint8_t> rom, RomChecksums& found, bool headerSumWanted) {
  if (!GameBoyShape(rom)) return false;
  if (headerSumWanted && GameBoyHeaderSum(rom) != rom[0x14D]) return false;
  return GameBoySums(rom, found);
}

bool GameBoyStrict(std::span<const uint8_t> rom, RomChecksums& found) { return GameBoyWith(rom, found, true); }
bool GameBoyLoose(std::span<const uint8_t> rom, RomChecksums& found) { return GameBoyWith(rom, found, false); }
bool SnesStrict(std::span<const uint8_t> rom, RomChecksums& found) { return SnesWith(rom, found, true); }
bool SnesLoose(std::span<const uint8_t> rom, RomChecksums& found) { return SnesWith(rom, found, false); }

// The ways a file is recognised, the surest first: a header field that names the system, or a
// checksum already right, before a shape only.
using Recogniser = bool (*)(std::span<const uint8_t>, RomChecksums&);
constexpr Recogniser kRecognisers[] = {N64InAnyOrder, MegaDriveSums, GameBoyStrict,
                                       SnesStrict,    GameBoyLoose,  SnesLoose};

}  // namespace

bool GameBoySums(std::span<const uint8_t> rom, RomChecksums& found) {
  if (!GameBoyShape(rom)) return false;
  uint32_t global = 0;
  for (uint64_t at = 0; at < rom.size(); ++at) global += at == 0x14E || at == 0x14F ? 0 : rom[at];
  found.kind = RomKind::gameBoy;
  found.system = "Game Boy";
  found.sums = {SumAt("header checksum", rom, 0x14D, 1, false, {GameBoyHeaderSum(rom)}),
                SumAt("global checksum", rom, 0x14E, 2, false, {global & 0xFFFF})};
  return true;
}

bool MegaDriveSums(std::span<const uint8_t> rom, RomChecksums& found) {
  // The console's name heads the header at 0x100 ("SEGA MEGA DRIVE", "SEGA GENESIS"), in some
  // ROMs after a space.
  auto named = [&](size_t at) { return rom.size() >= at + 4 && std::memcmp(rom.data() + at, "SEGA", 4) == 0; };
  if (rom.size() <= 0x200 || !(named(0x100) || named(0x101))) return false;
  uint32_t sum = 0;
  for (uint64_t at = 0x200; at < rom.size(); at += 2) {
    sum += static_cast<uint32_t>(rom[at]) << 8 | (at + 1 < rom.size() ? rom[at + 1] : 0);
  }
  found.kind = RomKind::megaDrive;
  found.system = "Mega Drive";
  found.sums = {SumAt("checksum", rom, 0x18E, 2, false, {sum & 0xFFFF})};
  return true;
}

bool SnesSums(std::span<const uint8_t> rom, RomChecksums& found) {
  return SnesWith(rom, found, true) || SnesWith(rom, found, false);
}

bool N64Sums(std::span<const uint8_t> rom, RomChecksums& found, std::span<const N64BootCode> codes) {
  if (rom.size() < kN64Start + kN64Length) return false;
  found.kind = RomKind::n64;
  found.system = "N64";
  found.bootCrc = Crc32(0, rom.data() + 0x40, 0x1000 - 0x40);
  auto code = std::find_if(codes.begin(), codes.end(), [&](const N64BootCode& c) { return c.crc32 == found.bootCrc; });
  found.unknownBootCode = code == codes.end();
  found.sums.clear();
  if (found.unknownBootCode) return true;
  found.bootCode = code->cic;
  uint32_t crc1 = 0, crc2 = 0;
  N64Crcs(rom, *code, crc1, crc2);
  found.sums = {SumAt("CRC1/CRC2", rom, 0x10, 4, false, {crc1, crc2})};
  return true;
}

void N64Crcs(std::span<const uint8_t> rom, const N64BootCode& code, uint32_t& crc1, uint32_t& crc2) {
  uint32_t t1 = code.seed, t2 = code.seed, t3 = code.seed, t4 = code.seed, t5 = code.seed, t6 = code.seed;
  for (uint64_t i = 0; i < kN64Length; i += 4) {
    uint32_t d = Big32(rom, kN64Start + i);
    if (t6 + d < t6) ++t4;
    t6 += d;
    t3 ^= d;
    uint32_t r = RotateLeft(d, d & 31);
    t5 += r;
    t2 ^= t2 > d ? r : t6 ^ d;
    t1 += code.cic == 6105 ? Big32(rom, 0x750 + (i & 0xFF)) ^ d : t5 ^ d;
  }
  if (code.cic == 6103) {
    crc1 = (t6 ^ t4) + t3;
    crc2 = (t5 ^ t2) + t1;
  } else if (code.cic == 6106) {
    crc1 = t6 * t4 + t3;
    crc2 = t5 * t2 + t1;
  } else {
    crc1 = t6 ^ t4 ^ t3;
    crc2 = t5 ^ t2 ^ t1;
  }
}

RomChecksums FindRomChecksums(std::span<const uint8_t> file) {
  if (file.size() > kLargestRom) return {};
  uint64_t header = 0;
  for (const FileView& view : kFileViews) {
    if (CarriesHeader(view, file.size(), file.first(std::min<size_t>(file.size(), 4)))) header = view.length;
  }
  for (Recogniser recognise : kRecognisers) {
    // A size that tells a copier header makes the ROM past it the likelier: it is asked first.
    for (int pass = 0; pass < (header != 0 ? 2 : 1); ++pass) {
      uint64_t skip = pass == 0 ? header : 0;
      RomChecksums found;
      if (!recognise(file.subspan(static_cast<size_t>(skip)), found)) continue;
      found.header = skip;
      for (RomSum& sum : found.sums) {
        for (uint64_t& offset : sum.offsets) offset += skip;
      }
      return found;
    }
  }
  return {};
}
