// The CRC16 of GBA patches: the check value of its kind, and the table's bytes against the
// definition bit by bit, whole and in pieces.
#include "checksum/crc16.h"

#include <gtest/gtest.h>

#include <string>

#include "support/aps_by_hand.h"
#include "support/scratch_dir.h"

TEST(Crc16, TheCheckValueAndNothing) {
  const std::string nine = "123456789";
  EXPECT_EQ(Crc16(kCrc16Start, nine.data(), nine.size()), 0x29B1);
  EXPECT_EQ(Crc16BitByBit(nine), 0x29B1);
  EXPECT_EQ(Crc16(kCrc16Start, nullptr, 0), 0xFFFF);
}

TEST(Crc16, GoesOnFromThePieceBefore) {
  const std::string bytes = PatternBytes(70000, 3);
  uint16_t whole = Crc16(kCrc16Start, bytes.data(), bytes.size());
  EXPECT_EQ(whole, Crc16BitByBit(bytes));
  for (size_t cut : {size_t{0}, size_t{1}, size_t{4095}, size_t{65536}, bytes.size()}) {
    uint16_t first = Crc16(kCrc16Start, bytes.data(), cut);
    EXPECT_EQ(Crc16(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
  }
}
