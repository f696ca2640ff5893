#include "cli/upload/Request.hpp"

#include <gtest/gtest.h>

namespace cli::upload {
namespace {

Config config(const std::string& server) {
  return Config{server,
                "ABCD-EFGH-IJKL-MNOP-QRST-UVWX",
                "0b1e2c3d-0000-4000-8000-000000000000",
                "workstation",
                "linux",
                "1.2.3"};
}

TEST(BuildRequest, EveryHeaderInOrder) {
  Request r;
  std::string err;
  ASSERT_TRUE(buildRequest(config("https://api.example.com"), "POST",
                           "/api/v1/users/current/heartbeats.bulk", "[]", &r, &err))
      << err;
  EXPECT_EQ(r.url, "https://api.example.com/api/v1/users/current/heartbeats.bulk");
  EXPECT_EQ(r.body, "[]");
  using H = std::pair<std::string, std::string>;
  std::vector<H> want = {
      {"Content-Type", "application/json"},
      // Base64 of the key alone, no "user:" in front.
      {"Authorization", "Basic QUJDRC1FRkdILUlKS0wtTU5PUC1RUlNULVVWV1g="},
      {"X-Device-Id", "0b1e2c3d-0000-4000-8000-000000000000"},
      {"X-Machine-Name", "workstation"},
      {"X-Platform", "linux"},
      {"X-App-Version", "1.2.3"},
      {"User-Agent", "vanto.zarn/1.2.3"},
  };
  EXPECT_EQ(r.headers, want);
}

TEST(BuildRequest, TrailingSlashesOfTheServerAreDropped) {
  for (const char* base :
       {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", "http://127.0.0.1:8080///"}) {
    Request r;
    std::string err;
    ASSERT_TRUE(buildRequest(config(base), "POST", "/api/x", "", &r, &err)) << err;
    EXPECT_EQ(r.url, "http://127.0.0.1:8080/api/x") << base;
  }
}

TEST(BuildRequest, RefusesUnusableServersAndHeaderValues) {
  for (const char* base : {"", "localhost:8080", "ftp://example.com", "file:///etc", "http://",
                           "http://exa mple.com"}) {
    Request r;
    std::string err;
    EXPECT_FALSE(buildRequest(config(base), "POST", "/api/x", "", &r, &err)) << base;
    EXPECT_FALSE(err.empty());
  }
  // A device file may hold anything; a line break must not reach the request.
  Config c = config("http://h");
  c.DeviceID = "abc\r\nX-Injected: 1";
  Request r;
  std::string err;
  EXPECT_FALSE(buildRequest(c, "POST", "/api/x", "", &r, &err));
  EXPECT_EQ(err, "invalid header field value for \"X-Device-Id\"");
}

TEST(BasicAuthorization, Padding) {
  EXPECT_EQ(basicAuthorization(""), "Basic ");
  EXPECT_EQ(basicAuthorization("a"), "Basic YQ==");
  EXPECT_EQ(basicAuthorization("ab"), "Basic YWI=");
  EXPECT_EQ(basicAuthorization("abc"), "Basic YWJj");
}

}  // namespace
}  // namespace cli::upload
