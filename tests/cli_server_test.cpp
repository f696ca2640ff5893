// vanto-cli against a real vanto-server: a key generated on the settings page
// uploads the CLI's rows, and the server's today agrees with `vanto-cli today`.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <sstream>

#include "cli/store/DB.hpp"
#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/ServerOnPostgres.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::Child;
using vanto::testing::TempDir;
using namespace std::chrono_literals;

TEST(CliWithServer, UploadDeliversRowsAndTodayAgrees) {
  const int64_t now = std::time(nullptr);
  if (now % 86400 < 3600) GTEST_SKIP() << "the rows of the last hour would begin yesterday";
  vanto::testing::ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  vanto::testing::Browser browser(server.port());
  std::string key =
      vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
  ASSERT_FALSE(key.empty()) << browser.page();

  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "data", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "data/vanto.key", key + "\n", 0600, &err));
  {
    std::ostringstream diag;
    auto db = cli::store::DB::OpenRWAt(tmp / "data/vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    // Time on no project, ten minutes of two projects, a gap, more work, and a row not counted.
    ASSERT_TRUE(db->conn().exec(
        "INSERT INTO heartbeat(ts, active, app, duration_ms, counted, project_name, branch) VALUES"
        "(" +
            std::to_string(now - 3000) +
            ", 1, 'Code', 300000, 1, 'vanto', 'main'),"
            "(" +
            std::to_string(now - 2700) +
            ", 1, 'Code', 300000, 1, 'zarn', 'dev'),"
            "(" +
            std::to_string(now - 3300) +
            ", 1, 'Terminal', 90000, 1, NULL, NULL),"
            "(" +
            std::to_string(now - 1300) +
            ", 1, 'Code', 45000, 1, 'vanto', 'main'),"
            "(" +
            std::to_string(now - 1000) + ", 1, 'Code', 600000, 0, 'vanto', 'main')",
        &err))
        << err;
  }
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", tmp.path()},
      {"ZARN_VANTO_DIR", tmp / "data"},
      {"ZARN_VANTO_SERVER", server.url()},
      {"ZARN_VANTO_KEY", std::nullopt},
      {"ZARN_VANTO_DEBUG", std::nullopt},
      {"TZ", "UTC"}};
  const std::string cli = std::string(VANTO_BIN_DIR) + "/vanto-cli";
  Child upload({cli, "upload", "-v"}, env, tmp / "out", tmp / "err");
  ASSERT_EQ(upload.wait(30s), 0) << vanto::testing::contents(tmp / "err");
  EXPECT_EQ(vanto::testing::contents(tmp / "err"),
            "upload: 5 row(s) sent to " + server.url() + " (ZARN_VANTO_SERVER), 0 still queued\n");

  Child today({cli, "today"}, env, tmp / "today", tmp / "err");
  ASSERT_EQ(today.wait(30s), 0) << vanto::testing::contents(tmp / "err");
  httplib::Client c("127.0.0.1", server.port());
  auto res = c.Get("/api/v1/users/current/statusbar/today?timezone=UTC",
                   {{"Authorization", vanto::testing::basicAuth(key)}});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  auto data = nlohmann::json::parse(res->body)["data"];
  EXPECT_EQ(data["grand_total"]["total_seconds"], 645);
  EXPECT_EQ(data["grand_total"]["text"].get<std::string>() + "\n",
            vanto::testing::contents(tmp / "today"));
  EXPECT_EQ(data["all"]["total_seconds"], 735);
}

// While the server's database is away the upload fails for now, with the
// server's 503, and the rows wait; they go out once it is back. Nothing in
// the answer may read as a refused key.
TEST(CliWithServer, AnUploadDuringADatabaseOutageWaitsAndDeliversLater) {
  vanto::testing::ServerOnPostgres site({"--quiet"});
  ASSERT_TRUE(site.ok()) << site.error();
  TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "data", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "data/vanto.key", site.key() + "\n", 0600, &err));
  auto synced = [&](int state) {
    std::ostringstream diag;
    std::string e;
    auto db = cli::store::DB::OpenRWAt(tmp / "data/vanto.db", diag, &e);
    common::Stmt q(db->conn(), "SELECT count(*) FROM heartbeat WHERE synced = ?");
    q.bind(1, state);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  };
  {
    std::ostringstream diag;
    auto db = cli::store::DB::OpenRWAt(tmp / "data/vanto.db", diag, &err);
    ASSERT_NE(db, nullptr) << err;
    ASSERT_TRUE(
        db->conn().exec("INSERT INTO heartbeat(ts, active, app, duration_ms, counted) VALUES"
                        "(1800000000, 1, 'Code', 2000, 1), (1800000002, 1, 'Code', 2000, 1)",
                        &err))
        << err;
  }
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", tmp.path()},
      {"ZARN_VANTO_DIR", tmp / "data"},
      {"ZARN_VANTO_SERVER", site.url()},
      {"ZARN_VANTO_KEY", std::nullopt},
      {"ZARN_VANTO_DEBUG", std::nullopt}};
  const std::string cli = std::string(VANTO_BIN_DIR) + "/vanto-cli";

  ASSERT_TRUE(site.pg.stop());
  Child during({cli, "upload", "-v"}, env, tmp / "out", tmp / "err");
  EXPECT_EQ(during.wait(30s), 2);
  const std::string said = vanto::testing::contents(tmp / "err");
  EXPECT_EQ(said.rfind("upload: upload: HTTP 503: ", 0), 0u) << said;
  EXPECT_EQ(said.find("401"), std::string::npos) << said;
  EXPECT_EQ(synced(0), 2);

  ASSERT_TRUE(site.pg.restart()) << site.pg.error();
  Child after({cli, "upload", "-v"}, env, tmp / "out", tmp / "err");
  ASSERT_EQ(after.wait(30s), 0) << vanto::testing::contents(tmp / "err");
  EXPECT_EQ(vanto::testing::contents(tmp / "err"),
            "upload: 2 row(s) sent to " + site.url() + " (ZARN_VANTO_SERVER), 0 still queued\n");
  EXPECT_EQ(synced(1), 2);
  EXPECT_EQ(site.query("SELECT count(*) FROM heartbeats"), "2");
}

}  // namespace
