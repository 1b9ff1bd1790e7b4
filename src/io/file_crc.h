// Parts of a file taken whole, read by the host's reads rather than through its mapping: its
// CRC-32 (natively by a few threads at once for a large part), its CRC-32, MD5 and SHA-1 in one
// reading, and bytes here and there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "checksum/md5.h"
#include "checksum/sha1.h"
#include "host/file_bytes.h"

// What names a file's bytes: their CRC-32, MD5 and SHA-1.
struct FileSums {
  uint32_t crc = 0;
  unsigned char md5[kMd5Size] = {};
  unsigned char sha1[kSha1Size] = {};
};

// Takes bytes into all three sums at once, in pieces.
struct SumsInProgress {
  uint32_t crc;
  Md5 md5;
  Sha1 sha1;
};
void StartSums(SumsInProgress& sums);
void AddToSums(SumsInProgress& sums, const unsigned char* bytes, size_t length);
FileSums FinishSums(SumsInProgress& sums);

// The CRC-32 of [offset, offset + length) of the file, which is quicker than reading it through
// the mapping; false where the host reads it only there, or a read fails.
bool CrcOfRange(const WholeFile& file, uint64_t offset, uint64_t length, uint32_t& crc);
// The sums of [offset, offset + length) of the file, each byte read once; false where the host
// reads it only through the mapping, or a read fails.
bool SumsOfRange(const WholeFile& file, uint64_t offset, uint64_t length, FileSums& sums);
// [offset, offset + length) of the file into `to`; false where the host reads it only through
// the mapping, or the read fails or comes short.
bool ReadRange(const WholeFile& file, uint64_t offset, unsigned char* to, size_t length);
