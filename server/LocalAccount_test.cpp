// The running vanto-server's local account over loopback: who may get a key
// and a one-time log-in link without a password, and who may not.

#include "server/LocalAccount.hpp"
#include "server/HttpServer.hpp"

#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/Files.hpp"
#include "server/LocalSecret.hpp"
#include "server/Loopback.hpp"
#include "server/Secrets.hpp"
#include "server/Server.hpp"
#include "server/SqliteStorage.hpp"
#include "server/testing/Backends.hpp"
#include "server/testing/HeartbeatRow.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::Backend;
using vanto::testing::basicAuth;
using vanto::testing::Browser;
using vanto::testing::ServerProcess;

constexpr const char* kAccount = "/api/v1/local/account";
constexpr const char* kLink = "/api/v1/local/login-link";

std::string secretOf(const ServerProcess& s) {
  return vanto::testing::contents(s.dataDir() + "/local-secret");
}

struct Answer {
  int status = 0;
  json body;
};

Answer post(int port, const std::string& path, const json& body, const httplib::Headers& headers) {
  httplib::Client c("127.0.0.1", port);
  auto res = c.Post(path.c_str(), headers, body.is_null() ? "" : body.dump(), "application/json");
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false)};
}

// As the app asks: straight to the server, with the secret it read.
Answer local(const ServerProcess& s, const std::string& path, const json& body = json()) {
  return post(s.port(), path, body, {{server::kLocalSecretHeader, secretOf(s)}});
}

int status(const ServerProcess& s, const std::string& path, const std::string& key = "") {
  httplib::Client c("127.0.0.1", s.port());
  httplib::Headers h;
  if (!key.empty()) h.emplace("Authorization", basicAuth(key));
  auto res = c.Get(path.c_str(), h);
  return res ? res->status : 0;
}

json deviceBody(const std::string& device) {
  return {{"device", device}, {"hostname", "workstation"}};
}

// An hour ago, or the start of today when today is younger, so rows stay in today.
double recent() {
  auto now = static_cast<double>(std::time(nullptr));
  return std::max(now - 3600, now - std::fmod(now, 86400));
}

TEST(LocalAccess, RefusalsByPeerHeadersAndSecret) {
  const std::string secret(64, 'a');
  struct Case {
    const char* peer;
    httplib::Headers headers;
    std::string refusal;  // "" when allowed
  };
  const Case cases[] = {
      {"127.0.0.1", {{"X-Vanto-Local-Secret", secret}}, ""},
      {"127.4.5.6", {{"X-Vanto-Local-Secret", secret}}, ""},
      {"::1", {{"X-Vanto-Local-Secret", secret}}, ""},
      {"::ffff:127.0.0.1", {{"X-Vanto-Local-Secret", secret}}, ""},
      {"192.0.2.7", {{"X-Vanto-Local-Secret", secret}}, "only from this computer"},
      {"::ffff:192.0.2.7", {{"X-Vanto-Local-Secret", secret}}, "only from this computer"},
      {"2001:db8::1", {{"X-Vanto-Local-Secret", secret}}, "only from this computer"},
      {"128.0.0.1", {{"X-Vanto-Local-Secret", secret}}, "only from this computer"},
      {"", {{"X-Vanto-Local-Secret", secret}}, "only from this computer"},
      {"127.0.0.1",
       {{"X-Vanto-Local-Secret", secret}, {"X-Forwarded-For", "127.0.0.1"}},
       "not through a proxy"},
      {"127.0.0.1",
       {{"X-Vanto-Local-Secret", secret}, {"Forwarded", "for=192.0.2.7"}},
       "not through a proxy"},
      {"127.0.0.1", {{"X-Vanto-Local-Secret", secret}, {"X-Real-IP", ""}}, "not through a proxy"},
      {"127.0.0.1",
       {{"X-Vanto-Local-Secret", secret}, {"X-Forwarded-Proto", "https"}},
       "not through a proxy"},
      {"127.0.0.1", {}, "the local secret is missing"},
      {"127.0.0.1", {{"X-Vanto-Local-Secret", ""}}, "the local secret is wrong"},
      {"127.0.0.1", {{"X-Vanto-Local-Secret", secret.substr(1)}}, "the local secret is wrong"},
      {"127.0.0.1", {{"X-Vanto-Local-Secret", secret + "a"}}, "the local secret is wrong"},
      {"127.0.0.1", {{"X-Vanto-Local-Secret", std::string(64, 'b')}}, "the local secret is wrong"},
  };
  for (const Case& c : cases) {
    httplib::Request req;
    req.remote_addr = c.peer;
    req.headers = c.headers;
    EXPECT_EQ(server::localRefusal(req, secret), c.refusal) << c.peer;
  }
  for (const char* host : {"127.0.0.1", "127.0.0.2", "::1", "localhost"})
    EXPECT_TRUE(server::isLoopbackHost(host)) << host;
  for (const char* host : {"0.0.0.0", "::", "192.0.2.1", "example.com", "", "::ffff:0.0.0.0"})
    EXPECT_FALSE(server::isLoopbackHost(host)) << host;
}

TEST(LocalAccount, TheSecretFileIsKeptAcrossRestartsAndNeverLogged) {
  vanto::testing::TempDir dir;
  const std::string data = dir / "data";
  std::string secret, log;
  for (int run = 0; run < 2; ++run) {
    ServerProcess server({"--data", data});
    ASSERT_TRUE(server.ok()) << server.error();
    struct stat st {};
    ASSERT_EQ(::stat((data + "/local-secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string now = vanto::testing::contents(data + "/local-secret");
    EXPECT_TRUE(std::regex_match(now, std::regex("[0-9a-f]{64}"))) << now;
    if (run == 1) EXPECT_EQ(now, secret) << "reused";
    secret = now;
    EXPECT_EQ(local(server, kLink).status, 200);
    server.stop();
    log += server.log();
  }
  // A file that is not a secret of ours is replaced, and what it held is not shown.
  const std::string junk = "do-not-print-this\n";
  std::string err;
  ASSERT_TRUE(common::writeFileAtomic(data + "/local-secret", junk, 0600, &err)) << err;
  ServerProcess server({"--data", data});
  ASSERT_TRUE(server.ok()) << server.error();
  std::string replaced = secretOf(server);
  EXPECT_TRUE(std::regex_match(replaced, std::regex("[0-9a-f]{64}"))) << replaced;
  EXPECT_NE(replaced, secret);
  EXPECT_EQ(local(server, kLink).status, 200);
  server.stop();
  EXPECT_NE(server.log().find("local-secret was not used"), std::string::npos) << server.log();
  log += server.log();
  for (const std::string& hidden : {secret, replaced, std::string("do-not-print")})
    EXPECT_EQ(log.find(hidden), std::string::npos) << log;
}

TEST(LocalAccount, RefusedWithoutTheOwnersProof) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string secret = secretOf(server);
  const httplib::Headers refused[] = {
      {},
      {{server::kLocalSecretHeader, ""}},
      {{server::kLocalSecretHeader, std::string(64, '0')}},
      {{server::kLocalSecretHeader, secret.substr(0, 63)}},
      {{server::kLocalSecretHeader, secret}, {"X-Forwarded-For", "192.0.2.7"}},
      {{server::kLocalSecretHeader, secret}, {"Forwarded", "for=192.0.2.7"}},
      {{server::kLocalSecretHeader, secret}, {"X-Real-IP", "192.0.2.7"}},
      {{server::kLocalSecretHeader, secret}, {"x-forwarded-for", "192.0.2.7"}},
  };
  for (const char* path : {kAccount, kLink})
    for (const httplib::Headers& h : refused) {
      Answer a = post(server.port(), path, deviceBody("dev-a"), h);
      EXPECT_EQ(a.status, 403) << path << " " << h.size();
      EXPECT_TRUE(a.body.is_object() && a.body["error"].is_string()) << a.body;
    }
}

TEST(LocalAccount, NoLocalRoutesOffLoopbackOrWhenSwitchedOff) {
  struct Case {
    std::vector<std::string> args;
    bool local;
  };
  const Case cases[] = {{{}, true},
                        {{"--host", "127.0.0.1"}, true},
                        {{"--no-local-account"}, false},
                        {{"--host", "0.0.0.0"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "default" : c.args.back());
    ServerProcess server(c.args);
    ASSERT_TRUE(server.ok()) << server.error();
    httplib::Client client("127.0.0.1", server.port());
    auto info = client.Get("/api/v1/server");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 200);
    json body = json::parse(info->body, nullptr, false);
    EXPECT_EQ(body["server"], "vanto-server");
    EXPECT_TRUE(body["version"].is_string() && !body["version"].get<std::string>().empty());
    EXPECT_EQ(body["local"], c.local);
    EXPECT_EQ(std::filesystem::exists(server.dataDir() + "/local-secret"), c.local);
    if (!c.local) {
      EXPECT_EQ(post(server.port(), kAccount, deviceBody("d"), {}).status, 404);
      EXPECT_EQ(post(server.port(), kLink, json(), {}).status, 404);
      EXPECT_EQ(status(server, "/login/once?token=x"), 404);
    }
  }
}

// Another OS user on the machine can read neither the secret nor the data
// directory's files, so it has nothing to prove itself with.
TEST(LocalAccount, AnotherUserCannotReadTheSecret) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping to uid 65534 needs root";
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  // Open every directory above the file, so that only its own mode keeps it.
  const std::string data = server.dataDir();
  ASSERT_EQ(::chmod(std::filesystem::path(data).parent_path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  const int port = server.port();
  pid_t child = ::fork();
  if (child == 0) {
    // Exit status: 0 when nothing was got, else which step gave something away.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(10);
    int fd = ::open((data + "/local-secret").c_str(), O_RDONLY);
    if (fd >= 0 || errno != EACCES) _exit(11);
    // What it can send instead of the secret: nothing, or a guess.
    for (const char* path : {kAccount, kLink})
      for (const std::string& guess : {std::string(), std::string(64, '0')}) {
        httplib::Headers h;
        if (!guess.empty()) h.emplace(server::kLocalSecretHeader, guess);
        if (post(port, path, deviceBody("dev-x"), h).status != 403) _exit(12);
      }
    _exit(0);
  }
  ASSERT_GT(child, 0);
  int st = 0;
  ASSERT_EQ(::waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st));
  if (WEXITSTATUS(st) == 10) GTEST_SKIP() << "this root may not change its uid (no CAP_SETUID)";
  EXPECT_EQ(WEXITSTATUS(st), 0) << "11: read the secret, 12: got an answer";
  EXPECT_EQ(local(server, kAccount, deviceBody("dev-a")).status, 200) << "the owner still can";
}

// One HTTP request from `from` to `to`:`port`; the status, or 0.
int statusFrom(const char* from, const char* to, int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  dst.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, from, &src.sin_addr);
  ::inet_pton(AF_INET, to, &dst.sin_addr);
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string reply;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) reply.assign(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  std::smatch m;
  return std::regex_search(reply, m, std::regex("^HTTP/1\\.1 (\\d{3})")) ? std::stoi(m[1]) : 0;
}

// A peer at another address, in a network namespace of the test's own (the
// address 192.0.2.1 of TEST-NET on its loopback device): the secret alone
// does not make it local, and a server listening on every address has no
// local routes at all.
TEST(LocalAccount, RefusedFromAnotherAddress) {
  std::string skip;
  std::thread inside([&] {
    // Only this thread, and what it starts, moves into the new namespace.
    if (::unshare(CLONE_NEWNET) != 0) {
      skip = std::string("cannot make a network namespace: ") + std::strerror(errno);
      return;
    }
    for (const char* cmd : {"ip link set lo up", "ip addr add 192.0.2.1/32 dev lo"}) {
      vanto::testing::TempDir d;
      std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec /usr/sbin/") + cmd};
      vanto::testing::Child ip(argv, {}, d / "out", d / "err");
      if (ip.wait(std::chrono::seconds(30)) != 0) {
        skip = std::string(cmd) + " failed: " + vanto::testing::contents(d / "err");
        return;
      }
    }
    ServerProcess onLoopback;
    ASSERT_TRUE(onLoopback.ok()) << onLoopback.error();
    const std::string body = deviceBody("dev-a").dump();
    const std::string request =
        std::string("POST ") + kAccount +
        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
        "X-Vanto-Local-Secret: " +
        secretOf(onLoopback) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    EXPECT_EQ(statusFrom("192.0.2.1", "127.0.0.1", onLoopback.port(), request), 403);
    EXPECT_EQ(statusFrom("127.0.0.1", "127.0.0.1", onLoopback.port(), request), 200)
        << "the same request from loopback";

    ServerProcess onEvery({"--host", "0.0.0.0"});
    ASSERT_TRUE(onEvery.ok()) << onEvery.error();
    EXPECT_EQ(statusFrom("192.0.2.1", "192.0.2.1", onEvery.port(), request), 404);
    EXPECT_EQ(statusFrom("192.0.2.1", "192.0.2.1", onEvery.port(),
                         "GET /api/v1/server HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
              200);
  });
  inside.join();
  if (!skip.empty()) GTEST_SKIP() << skip;
}

struct LocalStoreTest : ::testing::TestWithParam<Backend> {
  void SetUp() override {
    ASSERT_TRUE(databaseError.empty()) << databaseError;
    ASSERT_TRUE(server.ok()) << server.error();
  }
  std::string database, databaseError;
  ServerProcess server{vanto::testing::databaseArgs(GetParam(), &database, &databaseError)};
};

TEST_P(LocalStoreTest, OneAccountAndOneKeyPerDevice) {
  Answer first = local(server, kAccount, deviceBody("dev-a"));
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string key1 = first.body["key"];
  EXPECT_TRUE(std::regex_match(key1, std::regex("[A-Z2-9]{4}(-[A-Z2-9]{4}){5}"))) << key1;
  EXPECT_EQ(first.body["email"], "");

  // The key works on the account API like a pasted one.
  httplib::Client c("127.0.0.1", server.port());
  httplib::Headers h = {{"Authorization", basicAuth(key1)}, {"X-Device-Id", "dev-a"}};
  json rows = json::array();
  rows.push_back(vanto::testing::heartbeatRow(1, recent()));
  auto up = c.Post("/api/v1/users/current/heartbeats.bulk", h, rows.dump(), "application/json");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 202) << up->body;
  EXPECT_EQ(status(server, "/api/v1/users/current", key1), 200);

  // Again for the same device: a new key, and the first one is revoked.
  Answer second = local(server, kAccount, deviceBody("dev-a"));
  ASSERT_EQ(second.status, 200);
  const std::string key2 = second.body["key"];
  EXPECT_NE(key2, key1);
  EXPECT_EQ(status(server, "/api/v1/users/current", key1), 401);
  EXPECT_EQ(status(server, "/api/v1/users/current", key2), 200);

  // Another device gets a key of its own on the same account: it sees the
  // first device's row, and the second device's key stays.
  Answer other = local(server, kAccount, deviceBody("dev-b"));
  ASSERT_EQ(other.status, 200);
  const std::string key3 = other.body["key"];
  EXPECT_EQ(status(server, "/api/v1/users/current", key2), 200);
  auto today = c.Get("/api/v1/users/current/statusbar/today?timezone=UTC",
                     {{"Authorization", basicAuth(key3)}});
  ASSERT_TRUE(today);
  EXPECT_EQ(json::parse(today->body)["data"]["all"]["total_seconds"], 2) << today->body;

  const std::string longName = json{{"device", "d"}, {"hostname", std::string(256, 'h')}}.dump();
  for (const std::string& bad :
       {std::string(), std::string("[]"), std::string("{}"), std::string(R"({"device":""})"),
        std::string(R"({"device":5})"), std::string(R"({"device":"d","hostname":7})"), longName}) {
    httplib::Client raw("127.0.0.1", server.port());
    auto res = raw.Post(kAccount, {{server::kLocalSecretHeader, secretOf(server)}}, bad,
                        "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << bad;
  }
  server.stop();
  for (const std::string& hidden : {key1, key2, key3, secretOf(server)})
    EXPECT_EQ(server.log().find(hidden), std::string::npos) << server.log();
}

TEST_P(LocalStoreTest, TheLinkOpensTheDashboardOnce) {
  Answer link = local(server, kLink);
  ASSERT_EQ(link.status, 200) << link.body;
  const std::string url = link.body["url"];
  ASSERT_TRUE(std::regex_match(url, std::regex("/login/once\\?token=[0-9a-f]{64}"))) << url;

  Browser b(server.port());
  auto in = b.get(url);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 303);
  EXPECT_EQ(in->get_header_value("Location"), "/dashboard");
  auto dashboard = b.get("/dashboard");
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(dashboard->status, 200);
  EXPECT_NE(dashboard->body.find("<title>Today"), std::string::npos) << dashboard->body;

  // Used, unknown, missing: each gets the same page and no session.
  for (const std::string& again : {url, std::string("/login/once?token=") + std::string(64, 'a'),
                                   std::string("/login/once")}) {
    Browser stranger(server.port());
    auto res = stranger.get(again);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403) << again;
    EXPECT_NE(res->body.find("This link has expired"), std::string::npos);
    EXPECT_NE(res->body.find("href=\"/login\""), std::string::npos);
    EXPECT_EQ(stranger.get("/dashboard")->status, 303) << "not signed in";
  }
  server.stop();
  EXPECT_EQ(server.log().find(url.substr(url.find('=') + 1)), std::string::npos) << server.log();
}

// The local account can be given an e-mail and a password on the settings
// page, by the same rules as a sign-up, and then log in from elsewhere; it
// stays the account the app's routes use.
TEST_P(LocalStoreTest, SettingsGiveTheLocalAccountALogIn) {
  const std::string e9 = "ééééééééé", e10 = "éééééééééé";  // 18 and 20 bytes
  Browser other(server.port());
  ASSERT_FALSE(vanto::testing::signUpWithKey(other, "taken@example.com", "correct horse").empty());
  Browser tooShort(server.port());
  tooShort.get("/signup");
  EXPECT_EQ(tooShort.post("/signup", {{"email", "nine@example.com"}, {"password", e9}})->status,
            400)
      << "nine characters are too few for a sign-up, however many bytes";

  Browser b(server.port());
  ASSERT_EQ(local(server, kAccount, {{"device", "dev-a"}, {"hostname", "<b>box</b>"}}).status, 200);
  Answer link = local(server, kLink);
  ASSERT_EQ(b.get(link.body["url"].get<std::string>())->status, 303);
  auto page = b.get("/settings");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Log in from elsewhere"), std::string::npos);
  EXPECT_NE(page->body.find("This computer's account"), std::string::npos);
  EXPECT_NE(page->body.find("made by the app on &lt;b&gt;box&lt;/b&gt;"), std::string::npos)
      << "the key names its computer, as text";

  EXPECT_EQ(
      b.post("/settings/login", {{"email", "me@example.com"}, {"password", e10}}, false)->status,
      403)
      << "without the form's token";
  struct Case {
    std::string email, password, message;
  };
  const Case refused[] = {
      {"taken@example.com", e10, "Another account has this e-mail."},
      {"not an address", e10, "Enter a valid e-mail address."},
      {"me@example.com", e9, "Choose a password of at least 10 characters."},
  };
  for (const Case& c : refused) {
    b.get("/settings");
    auto res = b.post("/settings/login", {{"email", c.email}, {"password", c.password}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find(c.message), std::string::npos) << c.email;
  }
  b.get("/settings");
  auto saved = b.post("/settings/login", {{"email", "Me@Example.com"}, {"password", e10}});
  ASSERT_TRUE(saved);
  EXPECT_NE(saved->body.find("Saved."), std::string::npos) << saved->body;
  EXPECT_EQ(saved->body.find("Log in from elsewhere"), std::string::npos) << "asked once";
  EXPECT_NE(saved->body.find("E-mail: me@example.com"), std::string::npos);

  Browser elsewhere(server.port());
  elsewhere.get("/login");
  auto in = elsewhere.post("/login", {{"email", "me@example.com"}, {"password", e10}});
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 303);
  EXPECT_EQ(elsewhere.get("/dashboard")->status, 200);

  Answer again = local(server, kAccount, deviceBody("dev-a"));
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["email"], "me@example.com") << "still the local account";
  // The form takes no second password: an account with one keeps it.
  b.get("/settings");
  b.post("/settings/login", {{"email", "me@example.com"}, {"password", "another password"}});
  Browser later(server.port());
  later.get("/login");
  EXPECT_EQ(
      later.post("/login", {{"email", "me@example.com"}, {"password", "another password"}})->status,
      401);
}

INSTANTIATE_TEST_SUITE_P(Local, LocalStoreTest, ::testing::ValuesIn(vanto::testing::kBackends),
                         [](const auto& info) { return vanto::testing::backendName(info.param); });

// The link's minute, on a clock of the test's own: the server that issues
// it runs in this process, on an in-memory store.
TEST(LocalAccount, TheLinkLastsAMinute) {
  ASSERT_TRUE(server::initSecrets());
  server::SqliteStorage storage;
  std::string err;
  ASSERT_TRUE(storage.open(":memory:", &err)) << err;
  std::atomic<int64_t> behind{0};
  server::Server app(storage, {}, server::RequestLog::none);
  const std::string secret(64, 'c');
  app.enableLocalAccount(secret, [&] { return static_cast<int64_t>(std::time(nullptr)) - behind; });
  server::HttpServer http(app.http(), server::HttpLimits{});
  std::string bindErr;
  const int port = http.bind("127.0.0.1", 0, &bindErr);
  ASSERT_GT(port, 0) << bindErr;
  std::thread serving([&] { http.run(); });

  struct Case {
    int64_t issuedAgo;
    int status;
  };
  for (const Case& c : {Case{50, 303}, Case{61, 403}, Case{0, 303}}) {
    behind = c.issuedAgo;
    Answer link = post(port, kLink, json(), {{server::kLocalSecretHeader, secret}});
    ASSERT_EQ(link.status, 200);
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get(link.body["url"].get<std::string>().c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << "issued " << c.issuedAgo << " s ago";
  }
  http.stop();
  serving.join();
}

}  // namespace
