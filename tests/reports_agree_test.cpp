// One recorded night, counted four ways, must give the same totals: the
// tray's today, `vanto-cli report`, the dashboard's day pages and its CSV
// export (and the report API). The night is Berlin's from Saturday
// 2026-10-24 22:30 to Sunday 04:00 summer time: work runs across midnight and
// across the hour the clocks go back, through the app's real sampling code
// (vanto-replay), and goes up with the real `vanto-cli upload`.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "app/core/store/Database.hpp"
#include "app/core/store/Today.hpp"
#include "cli/commands/Report.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"
#include "counting/Duration.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::Child;
using vanto::testing::put;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
using namespace std::chrono_literals;

constexpr int64_t kStart = 1792873800;  // 2026-10-24 22:30 in Berlin, summer time
constexpr int kMinute = 60;

// A terminal in `folder`, touched every 30 seconds from `from` to `to` minutes.
std::string work(const std::string& folder, int from, int to) {
  std::string text;
  for (int t = from * kMinute; t < to * kMinute; t += 30)
    text += "{\"t\": " + std::to_string(t) +
            ", \"app\": \"Terminal\", \"id\": \"com.apple.Terminal\", \"pid\": 100, "
            "\"title\": \"zsh — " +
            folder + "\", \"idle\": 0}\n";
  return text;
}

class ReportsAgree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    key = vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
    ASSERT_FALSE(key.empty());
    browser.get("/settings");
    auto saved = browser.post("/settings/profile", {{"name", ""}, {"zone", "Europe/Berlin"}});
    ASSERT_TRUE(saved && saved->status == 200);
    put(tmp / "src/api/.vanto.zarn-project", "api\n");
    put(tmp / "src/web/.vanto.zarn-project", "web\n");
    put(tmp / "data/vanto.key", "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n");
    put(tmp / "data/tracked", "com.apple.Terminal\n");
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "home", 0755, &err));
  }

  // Runs a program of the build with the test's data directory and zone.
  int runBinary(const std::vector<std::string>& argv, std::string* out) {
    Child child(argv,
                {{"ZARN_VANTO_DIR", tmp / "data"},
                 {"HOME", tmp / "home"},
                 {"TZ", "Europe/Berlin"},
                 {"ZARN_VANTO_SERVER", server.url()},
                 {"ZARN_VANTO_KEY", std::nullopt},
                 {"ZARN_VANTO_DEBUG", std::nullopt}},
                tmp / "out", tmp / "err");
    auto status = child.wait(120s);
    *out = vanto::testing::contents(tmp / "out");
    err = vanto::testing::contents(tmp / "err");
    return status.value_or(-100);
  }

  TempDir tmp;
  vanto::testing::ServerProcess server;
  vanto::testing::Browser browser{server.port()};
  std::string key, err;
};

TEST_F(ReportsAgree, TheTrayTheCliTheDashboardAndTheExport) {
  // 22:30 api; 23:40 web, on past midnight; away in an untracked app from
  // 00:20; api again from 01:30 summer time through the hour lived twice;
  // a few minutes at home (no project) right after, which stick to api.
  std::string timeline = work(tmp / "src/api", 0, 70) + work(tmp / "src/web", 70, 110) +
                         "{\"t\": " + std::to_string(110 * kMinute) +
                         ", \"app\": \"Firefox\", \"id\": \"org.mozilla.firefox\", \"pid\": 200, "
                         "\"title\": \"news\"}\n" +
                         work(tmp / "src/api", 180, 320) + work(tmp / "home", 320, 326) +
                         "{\"t\": " + std::to_string(330 * kMinute) + ", \"event\": \"stop\"}\n";
  put(tmp / "timeline.jsonl", timeline);
  std::string tray;
  ASSERT_EQ(runBinary({std::string(VANTO_BIN_DIR) + "/vanto-replay", "--print-today", "--start",
                       std::to_string(kStart), tmp / "timeline.jsonl"},
                      &tray),
            0)
      << err;

  // The tray and `vanto-cli report --today` at every quarter of an hour of
  // the night and at its end, in-process on the recorded database.
  {
    ScopedEnv tz("TZ", "Europe/Berlin");
    ScopedEnv dir("ZARN_VANTO_DIR", tmp / "data");
    app::Database db;
    ASSERT_TRUE(db.dbOpen(tmp / "data", tmp / "data/vanto.db"));
    for (double now = kStart; now <= kStart + 331.0 * kMinute; now += 15 * kMinute + 7) {
      auto r = cli::testing::runCommand(
          [&](const cli::Args& a, cli::Io& io) { return cli::RunReport(a, io, now, false); },
          {"--format", "json"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(json::parse(r.out)["total_seconds"], app::todaySeconds(db, now))
          << "at " << static_cast<int64_t>(now);
    }
  }

  std::string out;
  ASSERT_EQ(runBinary({std::string(VANTO_BIN_DIR) + "/vanto-cli", "report", "--from", "2026-10-24",
                       "--to", "2026-10-25", "--by", "day", "--format", "json"},
                      &out),
            0)
      << err;
  json cli = json::parse(out);
  const int64_t saturday = cli["rows"][0]["seconds"], sunday = cli["rows"][1]["seconds"];
  // Saturday: 70 minutes of api and 20 of web before midnight. Sunday: 20 of
  // web, then 140 of api over the hour lived twice, 6 at home that stick to
  // it, and the 4 until the app quit, while the input was still recent.
  EXPECT_EQ(saturday, 90 * kMinute);
  EXPECT_EQ(sunday, (20 + 140 + 6 + 4) * kMinute);
  // The tray's today at the end of the night is Sunday's.
  EXPECT_EQ(tray, counting::durationText(sunday) + "\n");

  put(tmp / "data/vanto.key", key + "\n");
  ASSERT_EQ(runBinary({std::string(VANTO_BIN_DIR) + "/vanto-cli", "upload"}, &out), 0) << err;

  // The dashboard's day pages, in the account's zone.
  for (const auto& [date, secs] : {std::pair{"2026-10-24", saturday}, {"2026-10-25", sunday}}) {
    auto page = browser.get(std::string("/dashboard?view=day&date=") + date);
    ASSERT_TRUE(page && page->status == 200);
    EXPECT_NE(page->body.find("id=\"work\">" + counting::durationText(secs) + "<"),
              std::string::npos)
        << date << " should show " << counting::durationText(secs);
  }
  // The CSV a browser downloads: its rows with a project add up to each day.
  auto csv = browser.get("/dashboard?view=range&from=2026-10-24&to=2026-10-25&format=csv");
  ASSERT_TRUE(csv && csv->status == 200);
  std::map<std::string, int64_t> perDay;
  for (const std::string& line : common::split(csv->body, '\n')) {
    std::vector<std::string> f = common::split(line, ',');
    if (f.size() == 6 && f[0] != "date" && !f[1].empty()) perDay[f[0]] += std::stoll(f[5]);
  }
  EXPECT_EQ(perDay,
            (std::map<std::string, int64_t>{{"2026-10-24", saturday}, {"2026-10-25", sunday}}));
  // And the report API, with the key.
  httplib::Client c("127.0.0.1", server.port());
  auto api = c.Get("/api/v1/users/current/report?from=2026-10-24&to=2026-10-25",
                   {{"Authorization", vanto::testing::basicAuth(key)}});
  ASSERT_TRUE(api && api->status == 200);
  json days = json::parse(api->body)["days"];
  EXPECT_EQ(days[0]["work_seconds"], saturday);
  EXPECT_EQ(days[1]["work_seconds"], sunday);

  // By project, the CLI and the export name the same seconds: web on both
  // sides of midnight, api through the hour lived twice.
  ASSERT_EQ(runBinary({std::string(VANTO_BIN_DIR) + "/vanto-cli", "report", "--from", "2026-10-25",
                       "--to", "2026-10-25", "--format", "csv"},
                      &out),
            0)
      << err;
  std::map<std::string, int64_t> exported;
  for (const std::string& line : common::split(csv->body, '\n')) {
    std::vector<std::string> f = common::split(line, ',');
    if (f.size() == 6 && f[0] == "2026-10-25" && !f[1].empty()) exported[f[1]] += std::stoll(f[5]);
  }
  std::string expected = "project,seconds\n";
  std::vector<std::pair<std::string, int64_t>> ranked(exported.begin(), exported.end());
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [project, secs] : ranked)
    expected += project + "," + std::to_string(secs) + "\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(ranked.size(), 2u);

  // Piped, the table has no bars; on a terminal (script(1) gives it one) it has.
  ASSERT_EQ(runBinary({std::string(VANTO_BIN_DIR) + "/vanto-cli", "report", "--from", "2026-10-25",
                       "--to", "2026-10-25"},
                      &out),
            0)
      << err;
  EXPECT_EQ(out.find("█"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b"), std::string::npos) << out;
  EXPECT_NE(out.find("total                                     " + counting::durationText(sunday) +
                     "\n"),
            std::string::npos)
      << out;
  ASSERT_EQ(
      runBinary({"/usr/bin/script", "-qec",
                 std::string(VANTO_BIN_DIR) + "/vanto-cli report --from 2026-10-25 --to 2026-10-25",
                 "/dev/null"},
                &out),
      0)
      << err;
  EXPECT_NE(out.find("█"), std::string::npos) << out;
}

}  // namespace
