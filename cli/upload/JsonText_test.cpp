#include "cli/upload/JsonText.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cli::upload {
namespace {

TEST(AppendJsonString, DecodesToTheSameText) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "",
      "plain",
      "quote \" and \\ backslash",
      "tab\tline\nfeed\r\b\f",
      "nul \0 and \x1f and \x7f"s,
      "ümlaut — ✓ 🚀",
      "</script>",
  };
  for (const std::string& s : cases) {
    std::string out;
    appendJsonString(out, s);
    auto decoded = nlohmann::json::parse(out, nullptr, false);
    ASSERT_TRUE(decoded.is_string()) << out;
    EXPECT_EQ(decoded.get<std::string>(), s) << out;
  }
}

TEST(AppendJsonString, BrokenUtf8BecomesReplacementCharacters) {
  std::string out;
  appendJsonString(out, "ab\xe2\x9c");  // a three-byte character cut after two bytes
  auto decoded = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(decoded.is_string()) << out;
  EXPECT_EQ(decoded.get<std::string>(), "ab\xef\xbf\xbd");
}

}  // namespace
}  // namespace cli::upload
