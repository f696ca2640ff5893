// The app's upload engine against vanto-devserver over real loopback HTTP:
// batches, the open row, back-off, the key verdicts, the display name and
// today's totals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/account/Uploader.hpp"
#include "app/core/sampling/ProjectIdentity.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "common/Files.hpp"
#include "testing/DevServer.hpp"
#include "testing/TempDir.hpp"

namespace app {
void PrintTo(const KeyStatus& s, std::ostream* os) {
  *os << "KeyStatus{" << s.kind << ", " << s.email << "}";
}
void PrintTo(const NameStatus& s, std::ostream* os) {
  *os << "NameStatus{" << s.kind << ", " << s.message << "}";
}
}  // namespace app

namespace {

using namespace std::chrono_literals;
using app::KeyStatus;
using app::NameStatus;
using vanto::testing::DevServer;
using vanto::testing::TempDir;

class HostPlatform : public app::Platform {
 public:
  std::string homeDirectory() override { return "/nonexistent"; }
  bool accessibilityTrusted() override { return true; }
  std::string hostName() override { return "devbox"; }
};

KeyStatus keyState(KeyStatus::Kind kind) {
  return {kind, ""};
}
NameStatus nameState(NameStatus::Kind kind) {
  return {kind, ""};
}

constexpr const char* kUnknownKey = "WXYZ-WXYZ-WXYZ-WXYZ-WXYZ-WXYZ";

class UploadLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
    // Trailing slashes must not matter.
    settings.setValue("serverURL", server.url() + "//");
    ASSERT_TRUE(app::storeKey(paths, DevServer::kKey));
  }

  // Inserts `n` finished rows in one transaction; returns the last id.
  int64_t insertRows(int n, const std::string& app = "Code") {
    db.db().exec("BEGIN;");
    common::Stmt q(db.db(),
                   "INSERT INTO heartbeat(ts, active, app, title, duration_ms, counted) "
                   "VALUES(?, 1, ?, 'main.cpp', 2000, 1);");
    for (int i = 0; i < n; ++i) {
      q.reset();
      q.bind(1, int64_t{1'800'000'000} + i);
      if (app.empty())
        q.bind(2, std::nullopt);
      else
        q.bind(2, app);
      q.step();
    }
    db.db().exec("COMMIT;");
    return db.db().lastInsertRowid();
  }
  int64_t count(const std::string& where) {
    common::Stmt q(db.db(), "SELECT count(*) FROM heartbeat WHERE " + where + ";");
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }
  // The requests the server saw for one path, in order.
  std::vector<nlohmann::json> requestsTo(const std::string& path) {
    std::vector<nlohmann::json> out;
    for (auto& r : server.requests())
      if (r["path"] == path) out.push_back(r);
    return out;
  }
  std::vector<size_t> batchSizes() {
    std::vector<size_t> out;
    for (auto& r : requestsTo(app::kUploadPath))
      out.push_back(nlohmann::json::parse(r["body"].get<std::string>()).size());
    return out;
  }
  // Runs completions until no batch is outstanding.
  void settle() {
    while (uploader.inFlight()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  }
  // Runs completions until `done` holds.
  template <class F>
  void waitUntil(F done) {
    while (!done()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  }
  KeyStatus verify() {
    std::optional<KeyStatus> got;
    EXPECT_TRUE(account.verifyKey([&](KeyStatus s) { got = s; }));
    waitUntil([&] { return got.has_value(); });
    return got.value_or(KeyStatus{});
  }
  NameStatus setName(const std::string& name) {
    std::optional<NameStatus> got;
    account.setName(name, [&](NameStatus s) { got = s; });
    waitUntil([&] { return got.has_value(); });
    return got.value_or(NameStatus{});
  }
  bool fault(int status, const std::string& path, const std::string& body = "", int count = 1) {
    return server.fault({{"status", status}, {"path", path}, {"body", body}, {"count", count}});
  }

  DevServer server;
  TempDir tmp;
  app::AppPaths paths = app::AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  app::Database db;
  app::testing::MemorySettingsStore settings;
  app::testing::ManualClock clock;
  app::testing::ManualScheduler scheduler{clock};
  app::CurlHttpClient http{scheduler, 3s};
  HostPlatform platform;
  app::ProjectCache projects{clock, tmp.path()};
  std::optional<int64_t> openRow;
  int refreshes = 0;
  app::Account account{paths, settings, platform, http, {[this] { ++refreshes; }}};
  app::Uploader uploader{db,
                         paths,
                         settings,
                         platform,
                         clock,
                         scheduler,
                         http,
                         account,
                         app::Uploader::Hooks{[this] { return openRow; },
                                              [this](const std::string& dir) {
                                                return projects.projectIdentity(dir);
                                              }}};
};

TEST_F(UploadLoopback, ABacklogGoesOutBackToBackInFullBatches) {
  insertRows(1200);
  uploader.flush();
  settle();
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{500, 500, 200}));
  EXPECT_EQ(count("synced = 1"), 1200);
  EXPECT_EQ(server.heartbeats().size(), 1200u);
  EXPECT_EQ(uploader.pendingCount(), 200);
  EXPECT_EQ(uploader.lastUpload(), clock.wall());
  EXPECT_FALSE(uploader.lastError());

  // With nothing waiting, a flush reads an empty batch and sends nothing.
  uploader.flush();
  EXPECT_FALSE(uploader.inFlight());
  EXPECT_EQ(uploader.pendingCount(), 0);
  EXPECT_EQ(batchSizes().size(), 3u);
}

TEST_F(UploadLoopback, RequestsCarryTheHeadersOfThisInstallation) {
  insertRows(1);
  uploader.flush();
  settle();
  auto requests = requestsTo(app::kUploadPath);
  ASSERT_EQ(requests.size(), 1u);
  auto& h = requests[0]["headers"];
  EXPECT_EQ(h["Authorization"], "Basic QUJDRC1FRkdILUlKS0wtTU5PUC1RUlNULVVWV1g=");
  EXPECT_EQ(h["Content-Type"], "application/json");
  EXPECT_EQ(h["X-Device-Id"], app::deviceID(paths));
  EXPECT_EQ(h["X-Machine-Name"], "devbox");
  EXPECT_EQ(h["X-Platform"], "linux");
  EXPECT_EQ(h["X-App-Version"], app::appVersion());
  EXPECT_EQ(h["User-Agent"], "vanto.zarn/" + app::appVersion());
  EXPECT_EQ(requests[0]["target"], app::kUploadPath);
}

TEST_F(UploadLoopback, TheOpenRowWaitsUntilItIsClosed) {
  openRow = insertRows(3);
  uploader.flush();
  settle();
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{2}));
  EXPECT_EQ(count("synced = 0"), 1);

  openRow.reset();  // the sampler closed the interval
  uploader.flush();
  settle();
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{2, 1}));
  EXPECT_EQ(count("synced = 1"), 3);
}

TEST_F(UploadLoopback, AFlushDuringAFlightDoesNothing) {
  insertRows(3);
  ASSERT_TRUE(server.fault({{"path", app::kUploadPath}, {"delay_ms", 500}}));
  uploader.flush();
  ASSERT_TRUE(uploader.inFlight());
  insertRows(2);
  uploader.flush();
  // keyChanged re-checks the key and flushes when the answer comes, which is
  // before the slow batch returns.
  account.keyChanged();
  waitUntil([&] { return requestsTo(app::kAccountPath).size() == 1 && refreshes == 1; });
  EXPECT_TRUE(uploader.inFlight());
  settle();
  EXPECT_EQ(batchSizes(), (std::vector<size_t>{3}));
  EXPECT_EQ(count("synced = 0"), 2);
}

TEST_F(UploadLoopback, A401PausesUploadsUntilTheKeyChanges) {
  ASSERT_TRUE(app::storeKey(paths, kUnknownKey));
  insertRows(3);
  uploader.start();
  app::testing::LogCapture log;
  scheduler.advance(5);  // the first flush
  settle();
  EXPECT_EQ(account.keyStatus(), keyState(KeyStatus::rejected));
  EXPECT_EQ(uploader.lastError(), "server rejected the key (401)");
  EXPECT_EQ(uploader.failures(), 0);  // no back-off
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"upload: 401 — key rejected; pausing until it changes"}));

  scheduler.advance(180);  // three timer ticks
  EXPECT_EQ(requestsTo(app::kUploadPath).size(), 1u);
  std::optional<std::string> today = "unchanged";
  account.fetchToday([&](app::TodayTotals t) { today = t.projects; });
  EXPECT_FALSE(today);  // answered at once, nothing sent

  // The same key, now known to the server: resumes without waiting for a tick.
  ASSERT_TRUE(server.addAccount(kUnknownKey, "late@example.com"));
  account.keyChanged();
  EXPECT_EQ(account.keyStatus(), keyState(KeyStatus::unknown));
  EXPECT_FALSE(uploader.lastError());
  // The check's answer starts the upload; on a busy machine both answers may
  // be handled in one go, so wait for the rows rather than for the flight.
  waitUntil([&] { return count("synced = 1") == 3; });
  EXPECT_FALSE(uploader.inFlight());
  EXPECT_EQ(account.keyStatus(), KeyStatus::Verified("late@example.com"));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(requestsTo(app::kUploadPath).size(), 2u);
  EXPECT_EQ(count("synced = 1"), 3);
}

TEST_F(UploadLoopback, KeyChangedWithoutAValidKeyRefreshesAndSendsNothing) {
  insertRows(1);
  app::clearKey(paths);
  account.keyChanged();
  EXPECT_EQ(refreshes, 1);
  EXPECT_FALSE(uploader.inFlight());
  EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(UploadLoopback, FailedBatchesBackOffAndKeepTheirRows) {
  insertRows(2);
  struct Case {
    nlohmann::json fault;
    std::string message;
  } cases[] = {
      {{{"status", 413}}, "server refused the batch size (413)"},
      {{{"status", 500}}, "HTTP 500"},
      {{{"status", 200}, {"body", "{}"}}, "HTTP 200"},
      {{{"status", 201}}, "HTTP 201"},
      // Transport error with curl's description. curl sends a request once more
      // on a fresh connection when a reused one dies, so drop both.
      {{{"close", true}, {"count", 2}}, ""},
      {{{"delay_ms", 5000}}, "Operation timed out"},  // hangs past the client's timeout
  };
  double caps[] = {2, 4, 8, 16, 32, 64};
  app::testing::LogCapture log;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].fault.dump());
    auto rule = cases[i].fault;
    rule["path"] = app::kUploadPath;
    ASSERT_TRUE(server.fault(rule));
    scheduler.advanceTo(std::max(uploader.notBefore(), clock.monotonic()));
    uploader.flush();
    ASSERT_TRUE(uploader.inFlight());
    settle();
    EXPECT_EQ(uploader.failures(), static_cast<int>(i + 1));
    double ahead = uploader.notBefore() - clock.monotonic();
    EXPECT_GE(ahead, 0);
    EXPECT_LE(ahead, caps[i]);
    ASSERT_TRUE(uploader.lastError());
    if (cases[i].message.empty())
      EXPECT_FALSE(uploader.lastError()->empty());
    else
      EXPECT_NE(uploader.lastError()->find(cases[i].message), std::string::npos)
          << *uploader.lastError();
    EXPECT_EQ(log.messages().back(), "upload failed (" + *uploader.lastError() + "); retry in " +
                                         std::to_string(static_cast<int64_t>(ahead)) +
                                         "s (attempt " + std::to_string(i + 1) + ")");
    EXPECT_EQ(count("synced = 0"), 2);
    // Before notBefore nothing goes out.
    if (ahead > 0.01) {
      uploader.flush();
      EXPECT_FALSE(uploader.inFlight());
    }
  }
  // A success resets the back-off.
  scheduler.advanceTo(uploader.notBefore());
  uploader.flush();
  settle();
  EXPECT_EQ(uploader.failures(), 0);
  EXPECT_EQ(uploader.notBefore(), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(uploader.lastError());
  EXPECT_EQ(count("synced = 1"), 2);
}

TEST_F(UploadLoopback, TheNinthFailureWaitsAtMostFiveMinutes) {
  insertRows(1);
  ASSERT_TRUE(fault(503, app::kUploadPath, "", 12));
  for (int attempt = 1; attempt <= 12; ++attempt) {
    scheduler.advanceTo(std::max(uploader.notBefore(), clock.monotonic()));
    uploader.flush();
    settle();
    double cap = attempt >= 9 ? 300 : std::ldexp(1.0, attempt);
    EXPECT_LE(uploader.notBefore() - clock.monotonic(), cap) << attempt;
  }
  EXPECT_EQ(uploader.failures(), 12);
}

TEST_F(UploadLoopback, ARefusedRowIsMarkedTwoAndLogged) {
  int64_t good = insertRows(1);
  int64_t refused = insertRows(1, "");  // no entity: the server refuses it
  app::testing::LogCapture log;
  uploader.flush();
  settle();
  EXPECT_EQ(count("id = " + std::to_string(good) + " AND synced = 1"), 1);
  EXPECT_EQ(count("id = " + std::to_string(refused) + " AND synced = 2"), 1);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "upload: row " + std::to_string(refused) + " rejected — missing entity",
                "upload: 2 rows — accepted 1, already there 0, rejected 1"}));

  // Sent again (as after a requeue), the delivered row is a duplicate.
  db.db().exec("UPDATE heartbeat SET synced = 0 WHERE id = " + std::to_string(good) + ";");
  uploader.flush();
  settle();
  EXPECT_EQ(log.messages().back(), "upload: 1 rows — accepted 0, already there 1, rejected 0");
}

TEST_F(UploadLoopback, OddAnswersToABatch) {
  struct Case {
    const char* body;
    int64_t delivered;
  } cases[] = {
      {"", 2},                                              // no body: all delivered
      {"<html>oops</html>", 2},                             // not JSON
      {R"({"rejected":[{"id":987654,"reason":"x"}]})", 2},  // an id we never sent
      {R"({"rejected":"all"})", 2},                         // wrong shape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    db.db().exec("DELETE FROM heartbeat;");
    insertRows(2);
    ASSERT_TRUE(fault(202, app::kUploadPath, c.body));
    uploader.flush();
    settle();
    EXPECT_EQ(count("synced = 1"), c.delivered);
    EXPECT_EQ(uploader.failures(), 0);
  }
}

TEST_F(UploadLoopback, AServerSettingThatIsNoURLSendsNothingUntilFixed) {
  insertRows(1);
  settings.setValue("serverURL", std::string("not a url"));
  uploader.start();
  scheduler.advance(5);
  EXPECT_FALSE(uploader.inFlight());
  EXPECT_EQ(uploader.pendingCount(), 1);
  EXPECT_EQ(uploader.failures(), 0);
  EXPECT_FALSE(uploader.lastError());
  EXPECT_FALSE(account.verifyKey([](KeyStatus) { ADD_FAILURE() << "no request was built"; }));
  settings.setValue("serverURL", server.url());
  scheduler.advance(60);  // the next tick
  settle();
  EXPECT_EQ(count("synced = 1"), 1);
}

TEST_F(UploadLoopback, RequeuedRowsGoOutOnceWithTheProjectOfTheirDirectory) {
  std::string dir = tmp / "src/api";
  std::string err;
  ASSERT_TRUE(common::makeDirs(dir + "/lib", 0755, &err));
  ASSERT_TRUE(common::writeFile(dir + "/.vanto.zarn-project", "API Service\n", 0644, &err));
  db.db().exec(
      "INSERT INTO heartbeat(ts, active, app, synced, project) VALUES(1, 1, 'kitty', 1, '" + dir +
      "/lib');");
  app::testing::LogCapture log;
  uploader.requeueLegacyRows();
  uploader.requeueLegacyRows();  // the second does nothing
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"requeued 1 rows to resolve their project on this machine"}));
  uploader.flush();
  settle();
  auto stored = server.heartbeats();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["row"]["project"], "API Service");
  EXPECT_EQ(stored[0]["row"]["repo"], dir);
  EXPECT_EQ(count("project_name = 'API Service' AND repo = '" + dir + "' AND synced = 1"), 1);

  // Delivered again later, the row is not requeued a second time.
  db.db().exec("UPDATE heartbeat SET project_name = NULL;");
  uploader.requeueLegacyRows();
  EXPECT_EQ(count("synced = 0"), 0);
}

TEST_F(UploadLoopback, VerifyKeyMapsEveryAnswer) {
  EXPECT_EQ(verify(), KeyStatus::Verified("test@example.com"));
  EXPECT_EQ(account.keyStatus(), KeyStatus::Verified("test@example.com"));
  struct Case {
    int status;  // 0: drop the connection
    const char* body;
    KeyStatus want;
  } cases[] = {
      {204, "", KeyStatus::Verified("")},
      {200, R"({"data":{"email":42}})", KeyStatus::Verified("")},
      {299, R"({"data":{"email":"x@y"}})", KeyStatus::Verified("x@y")},
      {401, "", keyState(KeyStatus::rejected)},
      {403, "", keyState(KeyStatus::offline)},
      {500, "", keyState(KeyStatus::offline)},
      {0, "", keyState(KeyStatus::offline)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    if (c.status == 0)
      ASSERT_TRUE(server.fault({{"path", app::kAccountPath}, {"close", true}, {"count", 2}}));
    else
      ASSERT_TRUE(fault(c.status, app::kAccountPath, c.body));
    EXPECT_EQ(verify(), c.want);
    EXPECT_EQ(account.keyStatus(), c.want);
  }
  ASSERT_TRUE(app::storeKey(paths, kUnknownKey));
  EXPECT_EQ(verify(), keyState(KeyStatus::rejected));
}

TEST_F(UploadLoopback, SetNameMapsEveryAnswer) {
  ASSERT_TRUE(server.addAccount("QQQQ-QQQQ-QQQQ-QQQQ-QQQQ-QQQQ", "other@example.com", "taken"));
  EXPECT_EQ(setName("ada"), nameState(NameStatus::ok));
  EXPECT_EQ(setName("taken"), nameState(NameStatus::taken));
  EXPECT_EQ(setName("  "), (NameStatus{NameStatus::invalid, "the name must not be empty"}));
  ASSERT_TRUE(fault(400, app::kProfilePath, "not json"));
  EXPECT_EQ(setName("x"), (NameStatus{NameStatus::invalid, "that name is not allowed"}));
  ASSERT_TRUE(fault(400, app::kProfilePath, R"({"error":7})"));
  EXPECT_EQ(setName("x"), (NameStatus{NameStatus::invalid, "that name is not allowed"}));
  ASSERT_TRUE(fault(201, app::kProfilePath));
  EXPECT_EQ(setName("x"), nameState(NameStatus::offline));
  ASSERT_TRUE(server.fault({{"path", app::kProfilePath}, {"close", true}, {"count", 2}}));
  EXPECT_EQ(setName("x"), nameState(NameStatus::offline));
  auto profiles = requestsTo(app::kProfilePath);
  ASSERT_FALSE(profiles.empty());
  EXPECT_EQ(profiles[0]["method"], "PUT");
  EXPECT_EQ(nlohmann::json::parse(profiles[0]["body"].get<std::string>()),
            (nlohmann::json{{"name", "ada"}}));

  // Without a valid key: offline at once, nothing sent.
  size_t before = server.requests().size();
  app::clearKey(paths);
  std::optional<NameStatus> got;
  account.setName("ada", [&](NameStatus s) { got = s; });
  EXPECT_EQ(got, nameState(NameStatus::offline));
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(UploadLoopback, StartResubmitsTheDisplayNameAndFlushesOnItsTimers) {
  settings.setValue("name", std::string("  ada lovelace\n"));
  uploader.start();
  account.start();
  waitUntil([&] { return requestsTo(app::kProfilePath).size() == 1; });
  EXPECT_EQ(nlohmann::json::parse(requestsTo(app::kProfilePath)[0]["body"].get<std::string>()),
            (nlohmann::json{{"name", "ada lovelace"}}));

  insertRows(1);
  scheduler.advance(4.9);
  EXPECT_FALSE(uploader.inFlight());
  scheduler.advance(0.1);  // 5 s after start
  settle();
  EXPECT_EQ(batchSizes().size(), 1u);
  insertRows(1);
  scheduler.advance(54.9);
  EXPECT_FALSE(uploader.inFlight());
  scheduler.advance(0.1);  // 60 s after start
  settle();
  EXPECT_EQ(batchSizes().size(), 2u);
}

TEST_F(UploadLoopback, FetchTodayReadsGrandTotalAndAll) {
  using Texts = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto fetch = [&] {
    std::optional<Texts> got;
    account.fetchToday([&](app::TodayTotals t) { got = Texts{t.projects, t.all}; });
    waitUntil([&] { return got.has_value(); });
    return *got;
  };
  Texts fromServer = fetch();
  EXPECT_TRUE(fromServer.first);
  EXPECT_TRUE(fromServer.second);
  auto requests = requestsTo("/api/v1/users/current/statusbar/today");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["target"].get<std::string>().rfind(
                std::string(app::kTodayPath) + app::timeZoneParameter(app::systemTimeZone()), 0),
            0u);

  struct Case {
    int status;
    const char* body;
    Texts want;
  } cases[] = {
      {200,
       R"({"data":{"grand_total":{"text":"1 hr 2 mins"},"all":{"text":"3 hrs 0 mins"}}})",
       {"1 hr 2 mins", "3 hrs 0 mins"}},
      {200, R"({"data":{"grand_total":{"text":"5 mins"}}})", {"5 mins", std::nullopt}},
      {200, R"({"data":{"grand_total":"5 mins","all":{"text":1}}})", {}},
      {200, "[]", {}},
      {202, R"({"data":{"grand_total":{"text":"5 mins"}}})", {}},
      {500, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(fault(c.status, "/api/v1/users/current/statusbar/today", c.body));
    EXPECT_EQ(fetch(), c.want);
  }

  app::clearKey(paths);
  size_t before = server.requests().size();
  std::optional<Texts> got;
  account.fetchToday([&](app::TodayTotals t) { got = Texts{t.projects, t.all}; });
  EXPECT_EQ(got, Texts{});
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
