// The dry run's table of would-be writes: growing it and putting a byte.
#include "dry/byte_overlay.h"

#include "host/host_platform.h"
#include "io/program_start.h"

void ByteOverlay::grow() {
  uint64_t* old = entries;
  size_t oldSlots = slots;
  // Four times as many while the table is small, which saves rehashing where most lines patch;
  // twice as many past 8 MiB, so that at most three quarters of a large table lie empty.
  slots = oldSlots == 0 ? 1024 : oldSlots * (oldSlots < (size_t{1} << 20) ? 4 : 2);
  entries = static_cast<uint64_t*>(TakeTableMemory(slots * sizeof(uint64_t)));
  // As when any other allocation of this program finds no room.
  if (entries == nullptr) OutOfMemory();
  shift = 64 - __builtin_ctzll(slots);
  count = 0;
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i] != 0) put((old[i] >> 8) - 1, static_cast<uint8_t>(old[i]));
  }
  ReleaseTableMemory(old, oldSlots * sizeof(uint64_t));
}

void ByteOverlay::put(uint64_t offset, uint8_t byte) {
  if (offset < direct.size()) {
    direct[offset] = kWritten | byte;
    anyDirect = true;
    return;
  }
  // At most half full, so that a probe ends soon.
  if (2 * (count + 1) > slots) grow();
  size_t at = slot(offset);
  while (entries[at] != 0 && entries[at] >> 8 != offset + 1) at = (at + 1) & (slots - 1);
  if (entries[at] == 0) ++count;
  entries[at] = (offset + 1) << 8 | byte;
}
