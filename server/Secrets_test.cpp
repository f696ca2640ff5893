// The password rule counts characters, not the bytes that encode them.

#include "server/Secrets.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(Secrets, PasswordRule) {
  const std::pair<std::string, bool> cases[] = {
      {"123456789", false},
      {"1234567890", true},
      {"ééééé", false},  // ten bytes, five characters
      {"éééééééééé", true},
      {"🔑🔑🔑🔑🔑🔑🔑🔑🔑🔑", true},
      {"0123456789\xFF", false},  // not UTF-8
      {std::string(kMaxPasswordBytes, 'a'), true},
      {std::string(kMaxPasswordBytes + 1, 'a'), false},
  };
  for (const auto& [password, allowed] : cases)
    EXPECT_EQ(passwordAllowed(password), allowed) << password.substr(0, 40);
}

}  // namespace
}  // namespace server
