// The bounded text: appends past 255 bytes keep the first 255, removals past the end empty it.
#include "text/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Text, AppendKeepsTheFirst255Bytes) {
  Text text = Text::of(std::string(250, 'a'));
  text.append("bcdefghij");
  EXPECT_EQ(text.length, 255);
  EXPECT_EQ(std::string(text.view()), std::string(250, 'a') + "bcdef");
  text.push('z');
  EXPECT_EQ(text.length, 255);
}

TEST(Text, AppendingNothingChangesNothing) {
  Text text = Text::of("AB");
  text.append(std::string_view());  // a view with no data at all
  text.append("");
  EXPECT_EQ(std::string(text.view()), "AB");
  EXPECT_TRUE(Text::of(std::string_view()).empty());
}

TEST(Text, HoldsAnyByteValue) {
  std::string bytes("\0\r\n\x1a\xff", 5);
  Text text = Text::of(bytes);
  EXPECT_EQ(std::string(text.view()), bytes);
}

TEST(Text, FindLeftAndDropFront) {
  Text text = Text::of("1A2 CHANGE 75");
  EXPECT_EQ(text.find(" CHANGE"), 3);
  EXPECT_EQ(text.find(" TO"), -1);
  EXPECT_EQ(std::string(text.left(3).view()), "1A2");
  EXPECT_EQ(std::string(text.left(99).view()), "1A2 CHANGE 75");
  text.dropFront(11);
  EXPECT_EQ(std::string(text.view()), "75");
  text.dropFront(5);
  EXPECT_TRUE(text.empty());
}
