// Reading an IPS, UPS or BPS patch: every check the format has, then the change it makes,
// applied to the copy of the file it is for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/host_platform.h"

enum class PatchFormat { ips, ups, bps };

// One byte that differs after a patch or a run: where, the file's byte there, and the new one.
struct ByteChange {
  uint32_t offset;
  unsigned char before;
  unsigned char now;
};

// The CRC-32 of a whole file, read once from start to end; the pages it read are given back as
// it goes.
uint32_t FileCrc(const WholeFile& file);

// The CRC-32 of the file once `changes` are made, from the file's own.
uint32_t CrcAfter(uint64_t size, uint32_t fileCrc, const std::vector<ByteChange>& changes);

// "IPS", "UPS" or "BPS".
const char* FormatName(PatchFormat format);

// What the patch said that the script's head tells.
struct PatchFacts {
  PatchFormat format = PatchFormat::ips;
  // A UPS patch given the file it makes, applied backwards.
  bool backwards = false;
  // The bytes of BPS metadata, which the script does not carry.
  uint64_t metadata = 0;
  // The size and CRC-32 the file had to have (UPS, BPS).
  uint64_t expectedSize = 0;
  uint32_t expectedCrc = 0;
  // IPS: the bytes of the file that the records write (each once, however often records write
  // it), and how many of them held that value already.
  uint64_t written = 0;
  uint64_t held = 0;
};

// The names the messages give.
struct PatchNames {
  std::string patch;
  std::string file;
};

// Tells the format by the patch's first bytes, checks the patch and the file as the format
// can, and gives the bytes it changes, by offset. Returns empty, or the one line that says why
// the patch cannot be a script (without the program's name in front): damaged (what and at
// which byte), for another file (both sizes and CRC-32s), or a change of the file's size (both
// sizes).
std::string ApplyPatch(std::string_view patch, const WholeFile& file, const PatchNames& names, PatchFacts& facts,
                       std::vector<ByteChange>& changes);

// A CRC-32 as the converter's messages show it: eight upper-case hexadecimal digits.
std::string CrcText(uint32_t crc);
