// The running vanto-server's local account over loopback: who may get a key
// and a one-time log-in link without a password, and who may not.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using servertest::ServerProcess;

json getJson(const ServerProcess& s, const std::string& path, int* status) {
  httplib::Client c("127.0.0.1", s.port());
  auto res = c.Get(path.c_str());
  *status = res ? res->status : 0;
  return res ? json::parse(res->body, nullptr, false) : json();
}

TEST(LocalAccount, TheServerNamesItself) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  int status = 0;
  json info = getJson(server, "/api/v1/server", &status);
  ASSERT_EQ(status, 200);
  EXPECT_EQ(info["server"], "vanto-server");
  EXPECT_TRUE(info["version"].is_string() && !info["version"].get<std::string>().empty()) << info;
  EXPECT_TRUE(info["local"].is_boolean()) << info;
}

}  // namespace
