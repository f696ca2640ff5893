// Who may open an account on a running vanto-server: anyone, only browsers on
// its own machine, or only with an invite an account made; and how fast one
// address may open them.

#include <gtest/gtest.h>

#include <regex>

#include "testing/ServerProcess.hpp"

namespace {

using vanto::testing::Browser;
using vanto::testing::ServerProcess;

constexpr const char* kPassword = "correct horse battery";

// A browser elsewhere, as the sample reverse proxy hands it on.
Browser throughProxy(const ServerProcess& server, const std::string& address = "203.0.113.7") {
  Browser b(server.port());
  b.extraHeaders = {{"X-Forwarded-For", address}, {"X-Forwarded-Proto", "https"}};
  return b;
}

// Posts the sign-up form from a browser that has never signed in.
int signUp(Browser& b, const std::string& email, const std::string& password,
           const std::string& invite = "") {
  b.get(invite.empty() ? "/login" : "/signup?invite=" + invite);  // for the form's token
  Browser::Form form = {{"email", email}, {"password", password}};
  if (!invite.empty()) form.emplace_back("invite", invite);
  auto res = b.post("/signup", form);
  return res ? res->status : 0;
}

TEST(SignUp, WhoMaySignUpWithoutAnInvite) {
  struct Case {
    std::vector<std::string> args;
    bool proxied;
    int status;  // of the sign-up page
  };
  const Case cases[] = {
      {{}, false, 200},  // loopback only: this machine may
      {{}, true, 403},   // the rest of the world may not
      {{"--signup", "closed"}, false, 403},
      {{"--signup", "open"}, true, 200},
  };
  for (const Case& c : cases) {
    ServerProcess server(c.args);
    ASSERT_TRUE(server.ok()) << server.error();
    Browser b = c.proxied ? throughProxy(server) : Browser(server.port());
    auto page = b.get("/signup");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status) << ::testing::PrintToString(c.args) << c.proxied;
    // The form posted anyway makes an account only where the page is open.
    EXPECT_EQ(signUp(b, "eve@example.com", kPassword), c.status == 200 ? 303 : 403);
    Browser again(server.port());
    again.get("/login");
    auto in = again.post("/login", {{"email", "eve@example.com"}, {"password", kPassword}});
    EXPECT_EQ(in->status, c.status == 200 ? 303 : 401);
  }
}

TEST(SignUp, AnInviteOpensOneAccount) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  Browser ada(server.port());
  ASSERT_FALSE(vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword).empty());
  ada.get("/settings");
  auto made = ada.post("/settings/invites", {});
  ASSERT_EQ(made->status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      made->body, m,
      std::regex(R"(<code class="key">(http://[^<]*)/signup\?invite=([0-9a-f]{64})</code>)")))
      << made->body;
  const std::string invite = m[2].str();
  EXPECT_EQ(ada.get("/settings")->body.find(invite), std::string::npos) << "shown once";

  Browser eve = throughProxy(server);
  EXPECT_EQ(eve.get("/signup?invite=" + invite)->status, 200);
  // A mistake in the form does not use the invite up; a password of five
  // characters is too short however many bytes they take.
  EXPECT_EQ(signUp(eve, "eve@example.com", "ééééé", invite), 400);
  EXPECT_EQ(signUp(eve, "eve@example.com", kPassword, invite), 303);
  EXPECT_EQ(eve.get("/settings")->status, 200) << "signed in";

  Browser mallory = throughProxy(server, "198.51.100.9");
  auto again = mallory.get("/signup?invite=" + invite);
  EXPECT_EQ(again->status, 403);
  EXPECT_NE(again->body.find("used or has expired"), std::string::npos);
  EXPECT_EQ(signUp(mallory, "mallory@example.com", kPassword, invite), 403);
  EXPECT_EQ(signUp(mallory, "mallory@example.com", kPassword, std::string(64, '0')), 403);
  EXPECT_EQ(mallory.get("/signup?invite=" + std::string(64, '0'))->status, 403);
}

TEST(SignUp, OneAddressIsSlowedDown) {
  ServerProcess server({"--signup", "open"});
  ASSERT_TRUE(server.ok()) << server.error();
  std::vector<int> statuses;
  for (int i = 0; i < 12; ++i) {
    Browser b = throughProxy(server, "198.51.100.1");
    statuses.push_back(signUp(b, "user" + std::to_string(i) + "@example.com", kPassword));
  }
  EXPECT_EQ(statuses,
            (std::vector<int>{303, 303, 303, 303, 303, 303, 303, 303, 303, 303, 429, 429}));
  Browser slowed = throughProxy(server, "198.51.100.1");
  slowed.get("/login");
  auto res = slowed.post("/signup", {{"email", "late@example.com"}, {"password", kPassword}});
  EXPECT_EQ(res->status, 429);
  EXPECT_GT(std::stoi(res->get_header_value("Retry-After")), 0);
  // Another address is not held up by this one.
  Browser other = throughProxy(server, "198.51.100.2");
  EXPECT_EQ(signUp(other, "other@example.com", kPassword), 303);
}

}  // namespace
