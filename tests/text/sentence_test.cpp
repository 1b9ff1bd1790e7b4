// The messages' sentences: each blank filled in turn, numbers in decimal, percent signs kept.
#include "text/sentence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

TEST(Sentence, FillsEachBlankInTurn) {
  const std::string patch = "fix.bps";
  EXPECT_EQ(Sentence("%s is damaged: %s at byte %s", {patch, "it is too short", uint64_t{12}}),
            "fix.bps is damaged: it is too short at byte 12");
  EXPECT_EQ(Sentence("%s has %s bytes, %s fewer", {"GAME.BIN", int32_t{-1}, UINT64_MAX}),
            "GAME.BIN has -1 bytes, 18446744073709551615 fewer");
  EXPECT_EQ(Sentence("no blank at all", {}), "no blank at all");
}

TEST(Sentence, PercentSignsAndBlanksTooManyOrTooFew) {
  EXPECT_EQ(Sentence("100%% of %s", {"it"}), "100% of it");
  EXPECT_EQ(Sentence("a lone % and a %d stay", {"unused"}), "a lone % and a %d stay");
  EXPECT_EQ(Sentence("ends with %", {}), "ends with %");
  EXPECT_EQ(Sentence("%s and %s", {"one"}), "one and ");
  EXPECT_EQ(Sentence("%s", {"one", "two"}), "one");
  // A blank's own percent signs are text, not forms.
  EXPECT_EQ(Sentence("%s then %s", {"%s", "b"}), "%s then b");
}
