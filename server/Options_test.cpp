// Who may sign up when the command line does not say.

#include "server/Options.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(Options, SignUp) {
  struct Case {
    std::vector<std::string> args;
    SignUp signUp;
  };
  const Case cases[] = {
      {{}, SignUp::local},
      {{"--host", "127.0.0.2"}, SignUp::local},
      {{"--host", "::1"}, SignUp::local},
      {{"--host", "0.0.0.0"}, SignUp::closed},
      {{"--host", "192.0.2.1"}, SignUp::closed},
      {{"--host", "0.0.0.0", "--signup", "open"}, SignUp::open},
      {{"--signup=closed"}, SignUp::closed},
  };
  for (const Case& c : cases) {
    Options o;
    std::string err;
    ASSERT_TRUE(parseOptions(c.args, &o, &err)) << err;
    EXPECT_EQ(o.signUp, c.signUp) << ::testing::PrintToString(c.args);
  }
  Options o;
  std::string err;
  EXPECT_FALSE(parseOptions({"--signup", "invite"}, &o, &err));
  EXPECT_EQ(err, "--signup takes open or closed, not \"invite\"");
}

}  // namespace
}  // namespace server
