#include "app/core/sampling/Characters.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(Characters, FirstCharacterIsAGraphemeCluster) {
  struct Case {
    std::string text;
    size_t want;
  } cases[] = {
      {"", 0},
      {"ab", 1},
      {"\u2733 x", 3},                      // ✳ alone
      {"\u2733\uFE0F x", 6},                // ✳️: the variation selector belongs to it
      {"e\u0301x", 3},                      // e + combining acute
      {" \u0301x", 3},                      // a space carrying a mark is not a plain space
      {"\r\nx", 2},                         // CR LF is one character
      {"\xFF\xFEx", 1},                     // an invalid byte stands alone
      {"\U0001F468\u200D\U0001F4BB!", 11},  // a ZWJ emoji sequence
  };
  for (const auto& c : cases) EXPECT_EQ(firstCharacterLength(c.text), c.want) << c.text;
}

TEST(Characters, SingleScalar) {
  EXPECT_EQ(singleScalar("\u2733"), U'\u2733');
  EXPECT_EQ(singleScalar("\u2733\uFE0F"), kNoScalar);
  EXPECT_EQ(singleScalar(""), kNoScalar);
  EXPECT_EQ(singleScalar("\xFF"), kNoScalar);
  EXPECT_EQ(utf8(U'\u2605'), "\u2605");
}

TEST(Characters, LowercasedMapsUnicodeAndKeepsBrokenBytes) {
  EXPECT_EQ(lowercased("Claude-Code"), "claude-code");
  EXPECT_EQ(lowercased("\u00C9COLE \u0391\u0392"), "\u00E9cole \u03B1\u03B2");  // ÉCOLE ΑΒ
  EXPECT_EQ(lowercased("A\xFFZ"), "a\xFFz");
}

TEST(Characters, Trimming) {
  EXPECT_EQ(trimWhitespace(" \t\u00A0x y\u3000\t "), "x y");  // no-break and ideographic spaces
  EXPECT_EQ(trimWhitespace("\nx\r"), "\nx\r");  // line breaks are not white space here
  EXPECT_EQ(trimWhitespaceAndNewlines("\r\n x\u2028\u0085\r\n"), "x");
  EXPECT_EQ(trimWhitespace("\xFF x \xFF"), "\xFF x \xFF");
  EXPECT_EQ(trimWhitespace(" \t "), "");
}

TEST(Characters, SplitOnKeepsEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(splitOn("a — b", " — "), (V{"a", "b"}));
  EXPECT_EQ(splitOn(" — x — ", " — "), (V{"", "x", ""}));
  EXPECT_EQ(splitOn("plain", " — "), (V{"plain"}));
  EXPECT_EQ(splitOn("", " — "), (V{""}));
}

TEST(Characters, RepairedUtf8) {
  EXPECT_EQ(repairedUtf8("/usr/bin/cl\xFF"
                         "aude"),
            "/usr/bin/cl\uFFFDaude");
  EXPECT_EQ(repairedUtf8("ok \u2733"), "ok \u2733");
}

}  // namespace
}  // namespace app
