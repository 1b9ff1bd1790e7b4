// A cartridge ROM's own checksums, as its header holds them: what the system is (Game Boy, Mega
// Drive, SNES, N64), where each checksum stands, what it holds and what the bytes sum to. Pure
// functions over the file's bytes, so that a patched file's checksum can be told and written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest file looked at: the largest cartridges (N64's 64 MiB) and a copier header.
inline constexpr uint64_t kLargestRom = (64u << 20) + 512;

// One checksum of a header: its bytes in the file (one to eight, in the file's own order and
// layout) with what they hold and what they should hold.
struct RomSum {
  // As a sentence names it: "header checksum", "global checksum", "checksum", "complement/checksum",
  // "CRC1/CRC2".
  const char* name = "";
  std::vector<uint64_t> offsets;
  std::vector<uint8_t> stored;
  std::vector<uint8_t> computed;
  // The values, as the user reads them: "3A", "1F2E", "1A2B/E5D4", "89ABCDEF/01234567".
  std::string storedText;
  std::string computedText;

  bool right() const { return stored == computed; }
};

enum class RomKind { none, gameBoy, megaDrive, snes, n64 };

struct RomChecksums {
  RomKind kind = RomKind::none;
  // As the messages name it: "Game Boy", "Mega Drive", "SNES", "N64".
  const char* system = "";
  // The bytes before the ROM (a copier header), and an N64 ROM's byte order as the views have it
  // (the ROM's byte at o is the file's at o ^ order).
  uint64_t header = 0;
  uint32_t order = 0;
  // An N64 ROM whose boot code is none whose CRCs are known: the CRC-32 of its bytes 0x40..0xFFF,
  // and no sums.
  bool unknownBootCode = false;
  uint32_t bootCrc = 0;
  // The boot code told (6101, 6102...), where it is known.
  int bootCode = 0;
  std::vector<RomSum> sums;

  bool known() const { return kind != RomKind::none; }
};

// What `file` is and its checksums: past a copier header where the file seems to begin with one
// (an SNES copier's makes the size 512 more than a multiple of 1024), else as it is; an N64 ROM
// in any of its three byte orders.
RomChecksums FindRomChecksums(std::span<const uint8_t> file);

// The single systems, over a ROM without a copier header in its own byte order (z64 for N64).
// False where the bytes are not such a ROM.
bool GameBoySums(std::span<const uint8_t> rom, RomChecksums& found);
bool MegaDriveSums(std::span<const uint8_t> rom, RomChecksums& found);
bool SnesSums(std::span<const uint8_t> rom, RomChecksums& found);

// The N64 boot codes whose CRCs are known, by the CRC-32 of bytes 0x40..0xFFF.
struct N64BootCode {
  uint32_t crc32;
  // As told: 6101, 6102...
  int cic;
  uint32_t seed;
};
inline constexpr N64BootCode kN64BootCodes[] = {
    {0x6170A4A1, 6101, 0xF8CA4DDC}, {0x90BB6CB5, 6102, 0xF8CA4DDC}, {0x0B050EE0, 6103, 0xA3886759},
    {0x98BC2C86, 6105, 0xDF26F436}, {0xACC8580A, 6106, 0x1FEA617A},
};
// `codes`: the table the boot code is looked up in (another where a test stands in for one).
bool N64Sums(std::span<const uint8_t> rom, RomChecksums& found, std::span<const N64BootCode> codes = kN64BootCodes);
// CRC1 and CRC2 of a z64 ROM (at least 0x101000 bytes) under `code`.
void N64Crcs(std::span<const uint8_t> rom, const N64BootCode& code, uint32_t& crc1, uint32_t& crc2);
