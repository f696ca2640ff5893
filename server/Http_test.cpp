// The running vanto-server over loopback, as a browser and the programs meet
// it: accounts, keys, sessions, forms, and the wall between two accounts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <regex>

#include "common/Sqlite.hpp"
#include "server/testing/Backends.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::basicAuth;
using vanto::testing::Browser;
using vanto::testing::ServerProcess;

constexpr const char* kPassword = "correct horse battery";

json row(int64_t id, double time, const std::string& project = "vanto") {
  return vanto::testing::terminalRow(id, time, project);
}

struct Api {
  Api(const ServerProcess& s, const std::string& key) : client("127.0.0.1", s.port()) {
    headers = {{"Authorization", basicAuth(key)}, {"X-Device-Id", "device-1"}};
  }
  httplib::Result get(const std::string& path) { return client.Get(path.c_str(), headers); }
  httplib::Result upload(const json& rows) { return upload(rows.dump()); }
  httplib::Result upload(const std::string& body) {
    return client.Post("/api/v1/users/current/heartbeats.bulk", headers, body, "application/json");
  }
  httplib::Result rename(const std::string& name) {
    return client.Put("/api/v1/users/current/profile", headers, json{{"name", name}}.dump(),
                      "application/json");
  }
  json today() {
    auto res = get("/api/v1/users/current/statusbar/today?timezone=UTC");
    return res && res->status == 200 ? json::parse(res->body)["data"] : json();
  }
  httplib::Client client;
  httplib::Headers headers;
};

// An hour ago, or the start of today when today is younger, so rows stay in today.
double recent() {
  auto now = static_cast<double>(std::time(nullptr));
  double midnight = now - std::fmod(now, 86400);
  return std::max(now - 3600, midnight);
}

using vanto::testing::Backend;

using vanto::testing::databaseArgs;

// Every test runs against a server on each database.
struct ServerTest : ::testing::TestWithParam<Backend> {
  void SetUp() override {
    ASSERT_TRUE(databaseError.empty()) << databaseError;
    ASSERT_TRUE(server.ok()) << server.error();
  }
  // All the store holds, as text: what a thief of the database would read.
  std::string storedText() {
    if (GetParam() == Backend::sqlite) {
      // The latest writes may still be in the write-ahead log only.
      std::string file = server.dataDir() + "/vanto-server.sqlite3";
      return vanto::testing::contents(file) + vanto::testing::contents(file + "-wal");
    }
    PGconn* c = PQconnectdb(database.c_str());
    PGresult* r = PQexec(c,
                         "SELECT concat_ws(' ', (SELECT string_agg(t::text, ' ') FROM users t),"
                         " (SELECT string_agg(t::text, ' ') FROM api_keys t),"
                         " (SELECT string_agg(t::text, ' ') FROM sessions t),"
                         " (SELECT string_agg(t::text, ' ') FROM heartbeats t))");
    std::string text = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    PQfinish(c);
    return text;
  }
  std::string database, databaseError;
  ServerProcess server{databaseArgs(GetParam(), &database, &databaseError)};
};

TEST_P(ServerTest, SignUpGenerateUseAndRevokeAKey) {
  Browser b(server.port());
  std::string key = vanto::testing::signUpWithKey(b, "Ada@Example.com ", kPassword);
  ASSERT_TRUE(std::regex_match(key, std::regex("[A-Z2-9]{4}(-[A-Z2-9]{4}){5}"))) << b.page();
  for (const std::string& line : b.setCookieLines) {
    EXPECT_NE(line.find("HttpOnly"), std::string::npos) << line;
    EXPECT_NE(line.find("SameSite=Strict"), std::string::npos) << line;
  }
  // Shown once: the settings page afterwards names the key by its first group only.
  auto settings = b.get("/settings");
  ASSERT_EQ(settings->status, 200);
  EXPECT_EQ(settings->body.find(key), std::string::npos);
  EXPECT_NE(settings->body.find(key.substr(0, 4) + "-····"), std::string::npos);
  std::string stored = storedText();
  EXPECT_NE(stored.find("ada@example.com"), std::string::npos) << "the store was read";
  EXPECT_EQ(stored.find(key), std::string::npos) << "keys are stored as hashes";

  Api api(server, key);
  auto me = api.get("/api/v1/users/current");
  ASSERT_TRUE(me);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(json::parse(me->body)["data"]["email"], "ada@example.com");

  std::smatch id;
  ASSERT_TRUE(std::regex_search(b.page(), id, std::regex(R"re(name="id" value="(\d+)")re")));
  ASSERT_EQ(b.post("/settings/keys/revoke", {{"id", id[1].str()}})->status, 200);
  EXPECT_EQ(api.get("/api/v1/users/current")->status, 401);

  // Logging out ends the session; logging in again starts one.
  ASSERT_EQ(b.post("/logout", {})->status, 303);
  EXPECT_EQ(b.get("/settings")->status, 303);
  b.get("/login");
  auto in = b.post("/login", {{"email", "ada@example.com"}, {"password", kPassword}});
  ASSERT_EQ(in->status, 303);
  EXPECT_EQ(b.get("/settings")->status, 200);
}

TEST_P(ServerTest, OneAccountSeesNothingOfAnother) {
  Browser ada(server.port()), bob(server.port());
  std::string adaKey = vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword);
  std::string bobKey = vanto::testing::signUpWithKey(bob, "bob@example.com", kPassword);
  ASSERT_FALSE(adaKey.empty());
  ASSERT_FALSE(bobKey.empty());
  std::smatch adaKeyId;
  ASSERT_TRUE(
      std::regex_search(ada.page(), adaKeyId, std::regex(R"re(name="id" value="(\d+)")re")));
  Api adaApi(server, adaKey), bobApi(server, bobKey);
  ASSERT_EQ(adaApi.upload(json{row(1, recent()), row(2, recent() + 600)})->status, 202);
  ASSERT_EQ(adaApi.rename("ada")->status, 200);

  // Bob's key answers only for Bob: his today is empty, his rows with Ada's
  // device and ids are new, and he cannot take her name.
  EXPECT_EQ(json::parse(bobApi.get("/api/v1/users/current")->body)["data"]["email"],
            "bob@example.com");
  EXPECT_EQ(bobApi.today()["all"]["total_seconds"], 0);
  EXPECT_EQ(adaApi.today()["all"]["total_seconds"], 1200);
  auto bobUpload = bobApi.upload(json{row(1, recent())});
  EXPECT_EQ(json::parse(bobUpload->body)["accepted"], 1);
  EXPECT_EQ(bobApi.rename("ada")->status, 409);
  // Nor can his session revoke her key.
  bob.get("/settings");
  bob.post("/settings/keys/revoke", {{"id", adaKeyId[1].str()}});
  EXPECT_NE(bob.page().find("No such key."), std::string::npos);
  EXPECT_EQ(adaApi.get("/api/v1/users/current")->status, 200);

  // A key that names no account gets 401 on every route and nothing else.
  const std::pair<const char*, const char*> routes[] = {
      {"POST", "/api/v1/users/current/heartbeats.bulk"},
      {"GET", "/api/v1/users/current"},
      {"PUT", "/api/v1/users/current/profile"},
      {"GET", "/api/v1/users/current/statusbar/today?timezone=UTC"},
  };
  // One character off Ada's key (a different one whatever her last is).
  std::string offByOne = adaKey;
  offByOne.back() = offByOne.back() == 'Z' ? 'Y' : 'Z';
  const std::string wrongKeys[] = {offByOne, "", "not a key"};
  for (const auto& [method, path] : routes)
    for (const std::string& wrong : wrongKeys) {
      httplib::Client c("127.0.0.1", server.port());
      httplib::Headers h = {{"Authorization", basicAuth(wrong)}};
      std::string body =
          std::string(method) == "PUT" ? R"({"name":"mallory"})" : json{row(9, recent())}.dump();
      httplib::Request req;
      req.method = method;
      req.path = path;
      req.headers = h;
      if (std::string(method) != "GET") {
        req.body = body;
        req.set_header("Content-Type", "application/json");
      }
      auto res = c.send(req);
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 401) << method << " " << path << " with \"" << wrong << "\"";
      EXPECT_EQ(res->body.find("ada"), std::string::npos) << path;
    }
  EXPECT_EQ(adaApi.today()["all"]["total_seconds"], 1200) << "nothing was added";
}

TEST_P(ServerTest, FormsWithoutTheirTokenAreRefused) {
  Browser ada(server.port());
  ASSERT_FALSE(vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword).empty());
  ada.get("/settings");
  const std::string page = ada.page();
  struct Case {
    const char* path;
    Browser::Form form;
  };
  const Case cases[] = {
      {"/settings/keys", {}},
      {"/settings/profile", {{"name", "mallory"}}},
      {"/settings/keys/revoke", {{"id", "1"}}},
      {"/settings/invites", {}},
      {"/logout", {}},
  };
  for (const Case& c : cases)
    for (const char* token : {"", "forged", "0000000000000000000000000000000000000000"}) {
      Browser::Form form = c.form;
      if (*token) form.emplace_back("csrf", token);
      auto res = ada.post(c.path, form, false);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << c.path << " with \"" << token << "\"";
    }
  // Nothing happened: still signed in, one key, no new name.
  auto settings = ada.get("/settings");
  ASSERT_EQ(settings->status, 200);
  EXPECT_EQ(settings->body, page);

  // Before log-in the token is bound to a cookie: a form posted from
  // elsewhere, without that cookie, is refused too.
  for (const char* path : {"/signup", "/login"}) {
    Browser stranger(server.port());
    auto res = stranger.post(
        path, {{"email", "eve@example.com"}, {"password", kPassword}, {"csrf", ada.csrf()}}, false);
    EXPECT_EQ(res->status, 403) << path;
  }
}

TEST_P(ServerTest, RepeatedWrongPasswordsAreSlowedDown) {
  Browser ada(server.port());
  ASSERT_FALSE(vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword).empty());
  Browser guesser(server.port());
  std::vector<int> statuses;
  for (int i = 0; i < 10; ++i) {
    guesser.get("/login");
    auto res = guesser.post(
        "/login", {{"email", "ada@example.com"}, {"password", "guess " + std::to_string(i)}});
    ASSERT_TRUE(res);
    statuses.push_back(res->status);
    if (res->status == 429) EXPECT_GT(std::stoi(res->get_header_value("Retry-After")), 0);
  }
  EXPECT_EQ(statuses, (std::vector<int>{401, 401, 401, 401, 401, 429, 429, 429, 429, 429}));
  // While the lock holds, even the right password waits.
  guesser.get("/login");
  EXPECT_EQ(guesser.post("/login", {{"email", "ada@example.com"}, {"password", kPassword}})->status,
            429);
}

TEST_P(ServerTest, SqlMetacharactersAreStoredAsText) {
  const std::string evil = "x'); DROP TABLE users; --\"";
  const std::string email = "o'brien\";--@example.com";
  Browser b(server.port());
  std::string key = vanto::testing::signUpWithKey(b, email, evil + " password");
  ASSERT_FALSE(key.empty()) << b.page();
  b.post("/settings/profile", {{"name", evil}, {"zone", "UTC'--"}});
  EXPECT_NE(b.page().find("Unknown time zone"), std::string::npos);
  EXPECT_NE(b.page().find("value=\"x&#39;); DROP TABLE users; --&quot;\""), std::string::npos)
      << "the name comes back escaped";

  Api api(server, key);
  api.headers.erase("X-Device-Id");
  api.headers.emplace("X-Device-Id", evil);
  json r = row(1, recent(), evil);
  for (const char* f : {"entity", "app_id", "title", "site_url", "repo", "branch"}) r[f] = evil;
  auto up = api.upload(json{r});
  ASSERT_EQ(up->status, 202) << up->body;
  EXPECT_EQ(json::parse(up->body)["accepted"], 1);
  EXPECT_EQ(json::parse(api.upload(json{r})->body)["duplicates"], 1);
  json me = json::parse(api.get("/api/v1/users/current")->body)["data"];
  EXPECT_EQ(me["email"], email);
  EXPECT_EQ(me["display_name"], evil);
  EXPECT_EQ(api.today()["grand_total"]["total_seconds"], 600);

  // Every table is still there and the account still logs in.
  Browser again(server.port());
  again.get("/login");
  EXPECT_EQ(again.post("/login", {{"email", email}, {"password", evil + " password"}})->status,
            303);
}

// Rows no program sends are refused one by one, the rest of their upload is
// stored, and nothing an upload holds takes the server down.
TEST_P(ServerTest, RowsBeyondBoundsAreRefusedAloneAndTheServerLives) {
  Browser b(server.port());
  std::string key = vanto::testing::signUpWithKey(b, "ada@example.com", kPassword);
  ASSERT_FALSE(key.empty());
  Api api(server, key);
  auto raw = [](json r, const char* field, const std::string& text) {
    r[field] = "@value@";
    std::string out = r.dump();
    return out.replace(out.find("\"@value@\""), 9, text);
  };
  const double t = recent();
  // A value nested 100,000 deep is some 200 KB.
  const std::string deep(100000, '[');
  const std::string body =
      "[" + row(1, t).dump() + "," + raw(row(10, t), "title", deep + std::string(100000, ']')) +
      "," + raw(row(11, t), "title", R"("a\u0000b")") + "," +
      raw(row(12, t), "project", "\"caf\xE9\"") + "," +
      raw(row(13, t), "duration_ms", "9223372036854775807") + "," +
      raw(row(14, t), "id", "18446744073709551615") + "," + row(2, t + 600).dump() + "]";
  auto up = api.upload(body);
  ASSERT_TRUE(up) << "the server died: " << server.log();
  ASSERT_EQ(up->status, 202) << up->body;
  json answer = json::parse(up->body);
  EXPECT_EQ(answer["accepted"], 2);
  EXPECT_EQ(answer["rejected"], json::parse(R"([
      {"id": 10, "reason": "nested deeper than 16 levels"},
      {"id": 11, "reason": "title holds a NUL character"},
      {"id": 12, "reason": "project is not valid UTF-8"},
      {"id": 13, "reason": "duration_ms longer than a week"},
      {"reason": "id out of range"}])"));
  EXPECT_EQ(api.today()["all"]["total_seconds"], 1200) << "the good rows, and only they";

  // Five million levels at the top of the body are refused as one row.
  up = api.upload("[" + std::string(5000000, '[') + std::string(5000000, ']') + "]");
  ASSERT_TRUE(up) << "the server died: " << server.log();
  EXPECT_EQ(up->status, 202) << up->body;
  EXPECT_EQ(json::parse(up->body)["rejected"],
            json::parse(R"([{"reason": "nested deeper than 16 levels"}])"));
  up = api.upload(json{row(3, t + 1200)});
  ASSERT_TRUE(up);
  EXPECT_EQ(json::parse(up->body)["accepted"], 1);
}

// A display name is counted in characters, on the API and the settings page alike.
TEST_P(ServerTest, DisplayNamesAreBounded) {
  Browser b(server.port());
  std::string key = vanto::testing::signUpWithKey(b, "ada@example.com", kPassword);
  ASSERT_FALSE(key.empty());
  Api api(server, key);
  std::string accents;
  for (int i = 0; i < 100; ++i) accents += "é";
  const std::pair<std::string, int> names[] = {
      {std::string(100, 'x'), 200}, {accents, 200}, {std::string(101, 'x'), 400}};
  for (const auto& [name, status] : names) {
    auto res = api.rename(name);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, status) << name << ": " << res->body;
  }
  EXPECT_EQ(json::parse(api.get("/api/v1/users/current")->body)["data"]["display_name"], accents);
  b.get("/settings");
  b.post("/settings/profile", {{"name", accents + "é"}, {"zone", ""}});
  EXPECT_NE(b.page().find("The display name is too long."), std::string::npos);
}

TEST_P(ServerTest, DashboardShowsTheAccountsOwnRows) {
  Browser ada(server.port()), bob(server.port());
  std::string key = vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword);
  ASSERT_FALSE(vanto::testing::signUpWithKey(bob, "bob@example.com", kPassword).empty());
  Api api(server, key);
  json agent = row(2, recent() + 600, "vanto");
  agent["tool"] = "claude";
  agent["agent_active"] = true;
  // An edit Claude Code made, as vanto-cli uploads it: no window, no duration, the file as title.
  json edit = row(3, recent() + 1300, "vanto");
  for (auto [key, value] : {std::pair{"duration_ms", json(0)},
                            {"app_id", json("")},
                            {"title", json("/src/<b>x</b>.cpp")},
                            {"tool", json("claude")},
                            {"agent_active", json(true)}})
    edit[key] = value;
  ASSERT_EQ(api.upload(json{row(1, recent(), "vanto"), agent, edit})->status, 202);
  std::string todayText = api.today()["grand_total"]["text"];
  EXPECT_EQ(todayText, "20 mins");

  auto today = ada.get("/dashboard");
  ASSERT_EQ(today->status, 200);
  EXPECT_NE(today->body.find("<span class=\"big\" id=\"work\">" + todayText + "</span>"),
            std::string::npos)
      << "the dashboard's today is the status bar's";
  for (const char* shown : {">vanto<", ">main<", ">Terminal<", ">claude<", "<svg"})
    EXPECT_NE(today->body.find(shown), std::string::npos) << shown;
  EXPECT_NE(today->body.find("1 file edited in vanto"), std::string::npos);
  EXPECT_NE(today->body.find("<code>/<wbr>src/<wbr>&lt;b&gt;x&lt;/<wbr>b&gt;.cpp</code>"),
            std::string::npos);

  // A range of today alone shows today's work; a range that cannot be shown says why.
  char date[16];
  time_t t = static_cast<time_t>(recent());
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&t));
  auto range = ada.get(std::string("/dashboard?view=range&from=") + date + "&to=" + date);
  ASSERT_EQ(range->status, 200);
  EXPECT_NE(range->body.find("id=\"work\">" + todayText + "<"), std::string::npos);
  for (const char* query : {"from=2026-12-02&to=2026-12-01", "from=2024-01-01&to=2025-12-31",
                            "from=%27%3B--&to=%3Cb%3E"}) {
    auto refused = ada.get(std::string("/dashboard?view=range&") + query);
    ASSERT_EQ(refused->status, 400) << query;
    EXPECT_NE(refused->body.find("class=\"error\" role=\"alert\""), std::string::npos);
    EXPECT_EQ(refused->body.find("<b>"), std::string::npos) << "the dates come back escaped";
  }

  auto week = ada.get("/dashboard?view=week");
  ASSERT_EQ(week->status, 200);
  EXPECT_NE(week->body.find(">Mon<"), std::string::npos);
  EXPECT_NE(week->body.find(">vanto<"), std::string::npos);

  auto other = bob.get("/dashboard?view=week");
  ASSERT_EQ(other->status, 200);
  EXPECT_EQ(other->body.find(">vanto<"), std::string::npos);
  EXPECT_EQ(Browser(server.port()).get("/dashboard")->status, 303) << "signed out";
}

// Rows that cannot be read are no empty dashboard: the page says to come back.
TEST_P(ServerTest, ADashboardWhoseRowsCannotBeReadSaysSo) {
  Browser ada(server.port());
  ASSERT_FALSE(vanto::testing::signUpWithKey(ada, "ada@example.com", kPassword).empty());
  auto exec = [&](const char* sql) {
    if (GetParam() == Backend::sqlite) {
      common::Db db;
      return db.open(server.dataDir() + "/vanto-server.sqlite3", SQLITE_OPEN_READWRITE, nullptr) &&
             db.exec(sql);
    }
    PGconn* c = PQconnectdb(database.c_str());
    PGresult* r = PQexec(c, sql);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(c);
    return ok;
  };
  ASSERT_TRUE(exec("ALTER TABLE heartbeats RENAME TO heartbeats_away"));
  auto away = ada.get("/dashboard?view=week");
  ASSERT_TRUE(away);
  EXPECT_EQ(away->status, 503);
  EXPECT_EQ(away->get_header_value("Retry-After"), "5");
  EXPECT_NE(away->body.find("cannot reach its database"), std::string::npos);
  EXPECT_EQ(away->body.find("id=\"work\""), std::string::npos) << "no totals of nothing";
  ASSERT_TRUE(exec("ALTER TABLE heartbeats_away RENAME TO heartbeats"));
  EXPECT_EQ(ada.get("/dashboard?view=week")->status, 200);
}

INSTANTIATE_TEST_SUITE_P(Http, ServerTest, ::testing::ValuesIn(vanto::testing::kBackends),
                         [](const auto& info) { return vanto::testing::backendName(info.param); });

// A database that cannot be reached: the server says why, never shows the
// password, and exits with 2.
TEST(Server, AnUnreachablePostgresqlEndsTheStart) {
  vanto::testing::TempDir dir;
  vanto::testing::Child server(
      {std::string(VANTO_BIN_DIR) + "/vanto-server", "--port", "0", "--database",
       "postgresql://ada:s3cret@/vanto?host=" + dir.path() + "&port=1"},
      {}, dir / "out", dir / "err");
  ASSERT_EQ(server.wait(std::chrono::seconds(30)), 2);
  std::string err = vanto::testing::contents(dir / "err");
  EXPECT_NE(err.find("postgresql://ada:***@/vanto"), std::string::npos) << err;
  EXPECT_NE(err.find(".s.PGSQL.1"), std::string::npos) << "names what failed: " << err;
  EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  EXPECT_EQ(vanto::testing::contents(dir / "out"), "") << "it never listened";
}

TEST(Server, HelpAndShutdown) {
  vanto::testing::TempDir dir;
  vanto::testing::Child help({std::string(VANTO_BIN_DIR) + "/vanto-server", "--help"}, {},
                             dir / "out", dir / "err");
  ASSERT_EQ(help.wait(std::chrono::seconds(10)), 0);
  std::string text = vanto::testing::contents(dir / "out");
  for (const char* option : {"--data", "--database", "--host", "--port", "--latest-version",
                             "--latest-url", "--log-requests", "--quiet", "--no-local-account",
                             "--signup", "local-secret", "SIGTERM", "postgresql://"})
    EXPECT_NE(text.find(option), std::string::npos) << option;

  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  Browser b(server.port());
  b.get("/login");
  b.post("/login", {{"email", "nobody@example.com"}, {"password", "secret-password-1"}});
  httplib::Client c("127.0.0.1", server.port());
  c.Get("/api/v1/users/current", {{"Authorization", basicAuth("SECRET-KEYS-ARE-NEVER-LOGGED")}});
  EXPECT_EQ(server.stop(), 0);
  std::string log = server.log();
  EXPECT_NE(log.find("POST /login 401"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /api/v1/users/current 401"), std::string::npos) << log;
  for (const char* secret : {"secret-password-1", "SECRET-KEYS", "nobody@example.com"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
