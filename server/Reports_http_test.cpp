// The dashboard's reports on the running vanto-server, on SQLite and on
// PostgreSQL: the day timeline, a project's page, and their exports as a
// browser downloads them and as a script pulls them with the key, all in the
// account's time zone and all adding up to the same totals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>

#include "common/Text.hpp"
#include "server/testing/Backends.hpp"
#include "server/testing/HeartbeatRow.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::Backend;
using vanto::testing::Browser;
using vanto::testing::ServerProcess;

// 2026-03-07 09:00 in New York (UTC-5); summer time begins the next night,
// so 2026-03-08 has 23 hours.
constexpr double kSaturdayNine = 1772892000;
constexpr double kSaturday2350 = 1772945400;
constexpr double kSundayFour = 1772956800;  // 04:00, summer time

json rows() {
  using vanto::testing::agentEventRow;
  using vanto::testing::windowRow;
  json r = json::array();
  r.push_back(windowRow(1, kSaturdayNine, 3600, "Code", "vanto"));
  r.push_back(windowRow(2, kSaturdayNine + 3600, 1200, "Terminal", "vanto", "dev"));
  // A name that needs quoting in CSV, and one that needs encoding in a link.
  r.push_back(windowRow(3, kSaturdayNine + 7200, 600, "Code", "acme, \"the\" client"));
  // Twenty minutes across midnight: ten for each day.
  r.push_back(windowRow(4, kSaturday2350, 1200, "Code", "zarn & co"));
  r.push_back(windowRow(5, kSundayFour, 1800, "Code", "vanto"));
  r.push_back(agentEventRow(6, kSundayFour + 1800, "claude", "vanto", ""));
  r.push_back(agentEventRow(7, kSundayFour + 1860, "claude", "vanto", "/home/ada/src/vanto/a.cpp"));
  return r;
}

struct ReportsTest : ::testing::TestWithParam<Backend> {
  void SetUp() override {
    ASSERT_TRUE(databaseError.empty()) << databaseError;
    ASSERT_TRUE(server.ok()) << server.error();
    key = vanto::testing::signUpWithKey(browser, "ada@example.com", "correct horse battery");
    ASSERT_FALSE(key.empty());
    browser.get("/settings");
    auto saved = browser.post("/settings/profile", {{"name", ""}, {"zone", "America/New_York"}});
    ASSERT_TRUE(saved && saved->status == 200);
    auto up = api("POST", "/api/v1/users/current/heartbeats.bulk", rows().dump());
    ASSERT_TRUE(up && up->status == 202) << (up ? up->body : "");
  }
  httplib::Result api(const std::string& method, const std::string& path,
                      const std::string& body = "", const std::string& withKey = "") {
    httplib::Client c("127.0.0.1", server.port());
    httplib::Headers h = {
        {"Authorization", vanto::testing::basicAuth(withKey.empty() ? key : withKey)},
        {"X-Device-Id", "laptop"}};
    if (method == "POST") return c.Post(path.c_str(), h, body, "application/json");
    return c.Get(path.c_str(), h);
  }
  std::string database, databaseError;
  ServerProcess server{vanto::testing::databaseArgs(GetParam(), &database, &databaseError)};
  Browser browser{server.port()};
  std::string key;
};

// "date,project,...,seconds" lines to seconds per "date project".
std::map<std::string, int64_t> perDayAndProject(const std::string& csv) {
  std::map<std::string, int64_t> out;
  std::vector<std::string> lines = common::split(csv, '\n');
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    size_t comma = lines[i].find(','), last = lines[i].rfind(',');
    std::string project = lines[i].substr(comma + 1);
    project = project.substr(0, project.find(project[0] == '"' ? "\"," : ","));
    out[lines[i].substr(0, comma) + " " + project] += std::stoll(lines[i].substr(last + 1));
  }
  return out;
}

TEST_P(ReportsTest, ExportsAddUpToThePagesInTheAccountsZone) {
  auto csv = browser.get("/dashboard?view=range&from=2026-03-07&to=2026-03-08&format=csv");
  ASSERT_TRUE(csv && csv->status == 200);
  EXPECT_EQ(csv->get_header_value("Content-Disposition"),
            "attachment; filename=\"vanto-2026-03-07-2026-03-08.csv\"");
  EXPECT_EQ(csv->body,
            "date,project,branch,app,tool,seconds\n"
            "2026-03-07,\"acme, \"\"the\"\" client\",main,Code,,600\n"
            "2026-03-07,vanto,dev,Terminal,,1200\n"
            "2026-03-07,vanto,main,Code,,3600\n"
            "2026-03-07,zarn & co,main,Code,,600\n"
            "2026-03-08,vanto,,Claude Code,claude,60\n"
            "2026-03-08,vanto,main,Code,,1800\n"
            "2026-03-08,zarn & co,main,Code,,600\n");
  // The script's pull with the key gives the same rows.
  auto pulled = api("GET", "/api/v1/users/current/report?from=2026-03-07&to=2026-03-08&format=csv");
  ASSERT_TRUE(pulled && pulled->status == 200);
  EXPECT_EQ(pulled->body, csv->body);
  auto j = api("GET", "/api/v1/users/current/report?from=2026-03-07&to=2026-03-08");
  ASSERT_TRUE(j && j->status == 200);
  json report = json::parse(j->body);
  EXPECT_EQ(report["time_zone"], "America/New_York");
  EXPECT_EQ(report["work_seconds"], 6000 + 2460);
  EXPECT_EQ(report["days"][1],
            (json{{"date", "2026-03-08"}, {"work_seconds", 2460}, {"all_seconds", 2460}}));
  EXPECT_EQ(report["rows"].size(), 7u);

  // The day pages say the same, day by day.
  for (const auto& [date, text] :
       {std::pair{"2026-03-07", "1 hr 40 mins"}, std::pair{"2026-03-08", "41 mins"}}) {
    auto day = browser.get(std::string("/dashboard?view=day&date=") + date);
    ASSERT_TRUE(day && day->status == 200);
    EXPECT_NE(day->body.find(std::string("id=\"work\">") + text + "<"), std::string::npos) << date;
    EXPECT_NE(day->body.find("<figure class=\"timeline\">"), std::string::npos);
  }
  // A project's page and its export: only its own time, over the days linked from.
  auto page = browser.get("/dashboard?view=range&from=2026-03-07&to=2026-03-08");
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find(
                "/dashboard/project?name=zarn%20%26%20co&amp;from=2026-03-07&amp;to=2026-03-08"),
            std::string::npos);
  const std::string link = "/dashboard/project?name=zarn%20%26%20co&from=2026-03-07&to=2026-03-08";
  auto project = browser.get(link);
  ASSERT_TRUE(project && project->status == 200);
  EXPECT_NE(project->body.find("id=\"work\">20 mins<"), std::string::npos);
  auto projectCsv = browser.get(link + "&format=csv");
  ASSERT_TRUE(projectCsv && projectCsv->status == 200);
  EXPECT_EQ(perDayAndProject(projectCsv->body),
            (std::map<std::string, int64_t>{{"2026-03-07 zarn & co", 600},
                                            {"2026-03-08 zarn & co", 600}}));
}

TEST_P(ReportsTest, RefusesWhatItCannotShow) {
  struct Case {
    const char* path;
    int status;
    const char* says;
  } cases[] = {
      {"/dashboard?view=range&from=2026-03-08&to=2026-03-07&format=csv", 400, "ends before"},
      {"/dashboard?view=today&format=xlsx", 400, "format=csv or format=json"},
      {"/dashboard?view=day&date=2026-02-30", 400, "YYYY-MM-DD"},
      {"/dashboard/project?from=2026-03-07&to=2026-03-08", 400, "Name the project"},
  };
  for (const Case& c : cases) {
    auto res = browser.get(c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << c.path << ": " << res->body;
  }
  auto bad = api("GET", "/api/v1/users/current/report?from=2026-03-07&to=2027-03-08");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("at most 366 days"), std::string::npos) << bad->body;
  auto stranger = api("GET", "/api/v1/users/current/report", "", "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 401);
  // Another account's export holds none of these rows.
  Browser bob(server.port());
  std::string bobKey =
      vanto::testing::signUpWithKey(bob, "bob@example.com", "correct horse battery");
  auto his = api("GET", "/api/v1/users/current/report?from=2026-03-07&to=2026-03-08&format=csv", "",
                 bobKey);
  ASSERT_TRUE(his && his->status == 200);
  EXPECT_EQ(his->body, "date,project,branch,app,tool,seconds\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, ReportsTest, ::testing::ValuesIn(vanto::testing::kBackends),
                         [](const auto& info) { return vanto::testing::backendName(info.param); });

}  // namespace
