#include "cli/agent/Quote.hpp"

#include <gtest/gtest.h>

namespace cli::agent {
namespace {

TEST(Quote, OrdinaryPathsStayAsTheyAre) {
  for (const char* p : {"/usr/local/bin/vanto-cli", "/home/ä/bin/vanto-cli", "/opt/v1.2_x+y/cli"}) {
    EXPECT_EQ(shellSingleQuotedContent(p), p);
    EXPECT_EQ(shellWord(p), p);
    EXPECT_EQ(jsStringContent(p), p);
    EXPECT_EQ(shellDoubleQuoted(p), std::string("\"") + p + "\"");
  }
}

TEST(Quote, AwkwardPaths) {
  struct {
    const char* in;
    const char* word;
    const char* js;
  } cases[] = {
      {"/my dir/cli", "'/my dir/cli'", "/my dir/cli"},
      {"/it's/cli", "'/it'\\''s/cli'", "/it's/cli"},
      {"/$HOME/`id`", "'/$HOME/`id`'", "/$HOME/`id`"},
      {"/a\"b\\c", "'/a\"b\\c'", "/a\\\"b\\\\c"},
      {"/x\ny\u2028", "'/x\ny\u2028'", "/x\\u000ay\\u2028"},
      {"~/cli", "'~/cli'", "~/cli"},
      {"", "''", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shellWord(c.in), c.word) << c.in;
    EXPECT_EQ(jsStringContent(c.in), c.js) << c.in;
  }
}

TEST(Quote, ReplaceAll) {
  EXPECT_EQ(replaceAll("a_X_b_X_", "_X_", "--"), "a--b--");
  EXPECT_EQ(replaceAll("none", "_X_", "--"), "none");
  EXPECT_EQ(replaceAll("_X__X_", "_X_", "_X_"), "_X__X_");
}

}  // namespace
}  // namespace cli::agent
