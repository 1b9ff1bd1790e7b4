// The dry run's table of would-be writes against a plain map, through its growth from the first
// slots past the point where it starts to grow by two instead of four.
#include "dry/byte_overlay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Every offset the model knows is found with its last byte; a few it does not are not found.
void ExpectSame(const ByteOverlay& table, const std::unordered_map<uint64_t, uint8_t>& model, uint64_t missing) {
  for (const auto& [offset, byte] : model) {
    uint8_t found = 0;
    ASSERT_TRUE(table.find(offset, found)) << offset;
    ASSERT_EQ(found, byte) << offset;
  }
  uint8_t found = 0;
  EXPECT_FALSE(table.find(missing, found));
}

TEST(ByteOverlay, AnEmptyTableFindsNothing) {
  ByteOverlay table;
  uint8_t byte = 7;
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(table.find(0, byte));
  EXPECT_FALSE(table.find(UINT32_MAX, byte));
  EXPECT_EQ(byte, 7);
}

TEST(ByteOverlay, EdgesOfTheOffsetsAndOfTheSlotsForEachByte) {
  struct Case {
    const char* what;
    uint64_t direct;  // the file size given to reserveDirect
    std::vector<uint64_t> offsets;
  };
  const Case cases[] = {
      {"no slots for each byte", 0, {0, 1, 255, 256, UINT32_MAX, uint64_t{1} << 40, (uint64_t{1} << 55) - 1}},
      {"a small file: all in its slots", 4096, {0, 1, 4095}},
      {"past a small file's slots", 4096, {4095, 4096, 4097, UINT32_MAX}},
      {"a file too large for slots", (uint64_t{1} << 18) + 1, {0, 1, uint64_t{1} << 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteOverlay table;
    table.reserveDirect(c.direct);
    std::unordered_map<uint64_t, uint8_t> model;
    uint8_t next = 1;
    for (uint64_t offset : c.offsets) {
      table.put(offset, next);
      model[offset] = next++;
    }
    EXPECT_FALSE(table.empty());
    // The last write to an offset is the one found.
    table.put(c.offsets.front(), 0xEE);
    model[c.offsets.front()] = 0xEE;
    ExpectSame(table, model, 12345);
  }
}

TEST(ByteOverlay, GrowsPastAMillionSlotsAndKeepsEveryByte) {
  ByteOverlay table;
  std::unordered_map<uint64_t, uint8_t> model;
  std::mt19937_64 random(1);
  // 600,000 distinct offsets take the table from 1,024 slots by fours to 4 Mi slots by twos;
  // every tenth write goes to an offset written before.
  std::vector<uint64_t> written;
  for (int i = 0; i < 600000 || model.size() < 600000; ++i) {
    uint64_t offset =
        (i % 10 == 9 && !written.empty()) ? written[random() % written.size()] : random() % (uint64_t{1} << 36);
    auto byte = static_cast<uint8_t>(random());
    table.put(offset, byte);
    if (model.emplace(offset, byte).second) {
      written.push_back(offset);
    } else {
      model[offset] = byte;
    }
  }
  ExpectSame(table, model, uint64_t{1} << 37);
}

}  // namespace
