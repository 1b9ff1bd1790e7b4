// What the formats with checksums (UPS, BPS) share: the seal (the patch's own CRC-32 at its end),
// the source and target they name checked against the file, the CRC-32 of the result they
// promise, and the three CRC-32s a written patch ends with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/patch_codecs.h"

// Three CRC-32s of four bytes end a UPS or BPS patch: the source's, the target's, its own.
inline constexpr size_t kSealChecksums = 12;

// The patch is long enough for `numbers` numbers of a byte at least and the three CRC-32s, and
// its own CRC-32 (over every byte before it) is right, which is checked before anything else.
// Then the cursor ends where the CRC-32s begin, and `checksums` stands at them.
bool CheckSeal(Reading& reading, size_t numbers, PatchCursor& checksums);
// The source and the target the patch names (the CRC-32s read at `checksums`) are kept in the
// facts, and the file is held to the one the patch is for (its target where it is applied
// backwards) by size and CRC-32: false where it is for another file.
bool CheckNamedFile(Reading& reading, uint64_t sourceSize, uint64_t targetSize, PatchCursor checksums, bool backwards);
// After the patch is applied: the result's CRC-32 is the one the patch promises (stored at byte
// `at`), or the patch is damaged there; and the new file was written.
bool MadeWhatItPromises(Reading& reading, uint32_t promised, size_t at);
// Whether the file is the target the patch names: its size and CRC-32.
bool MakesItsTarget(std::span<const uint8_t> patch, const PatchSource& file, const PatchFacts& facts);
// The three CRC-32s that end a made patch: OLD's, NEW's, and the patch's own.
void PutChecksumsOf(std::string& out, const PatchSource& old, const NewFile& now);
