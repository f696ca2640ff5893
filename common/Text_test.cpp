#include "common/Text.hpp"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(Text, TrimAndSplit) {
  EXPECT_EQ(trimSpace(" \t\r\nabc d \n"), "abc d");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimChars("//http://x//", "/"), "http://x");
  EXPECT_EQ(split("a--b", '-'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split("", '-'), (std::vector<std::string>{""}));
  EXPECT_EQ(split("-x-", '-'), (std::vector<std::string>{"", "x", ""}));
}

TEST(Text, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9 \xE2\x9C\xB3 \xF0\x9F\x98\x80", true},
      {"\xC3", false},              // truncated sequence
      {"\xC0\xAF", false},          // overlong slash
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace common
