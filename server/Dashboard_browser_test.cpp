// A real browser on the dashboard: headless Chromium signs up, generates a
// key, and opens today's, the week's and a range view at a laptop's and a
// phone's size. The pages must fit their width, and every one is written
// to build/screenshots/server-*.png to be looked at.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>

#include "server/Today.hpp"
#include "server/testing/HeartbeatRow.hpp"
#include "testing/Chromium.hpp"
#include "testing/ServerProcess.hpp"

namespace {

using json = nlohmann::json;
using vanto::testing::Chromium;
using vanto::testing::ServerProcess;

json row(int64_t id, double time, int64_t seconds, const std::string& app,
         const std::string& project, const std::string& branch = "main") {
  return vanto::testing::windowRow(id, time, seconds, app, project, branch);
}

json agentEvent(int64_t id, double time, const std::string& tool, const std::string& project,
                const std::string& file) {
  return vanto::testing::agentEventRow(id, time, tool, project, file);
}

const char* const kLongProject = "vanto_server_dashboard_reports_and_charts_for_the_whole_team";
const char* const kLongAgent = "an_agent_from_a_plugin_with_a_tool_name_of_fifty_characters";

// A developer's last six weeks: work on a few projects every weekday, and
// today a mix of editors, a browser on a tracked site and two agents.
json history(double now) {
  json rows = json::array();
  int64_t id = 0;
  double midnight = now - std::fmod(now, 86400);
  for (int back = 42; back >= 1; --back) {
    double day = midnight - back * 86400.0;
    time_t t = static_cast<time_t>(day);
    struct tm tm {};
    gmtime_r(&t, &tm);
    if (tm.tm_wday == 0 || tm.tm_wday == 6) continue;
    rows.push_back(row(++id, day + 9 * 3600, 3600 + 600 * (back % 5), "Code", "vanto"));
    rows.push_back(row(++id, day + 13 * 3600, 1800 + 300 * (back % 3), "Terminal",
                       back % 2 ? "zarn" : "vanto", "dev"));
  }
  double t = std::max(midnight, now - 4 * 3600);
  auto add = [&](json r, double length) {
    rows.push_back(std::move(r));
    t += length;
  };
  add(row(++id, t, 2400, "Code", "vanto"), 2400);
  add(row(++id, t, 900, "Code", "vanto", "dashboard-range-view"), 900);
  json site = row(++id, t, 600, "Firefox", "");
  site["site"] = "github.com";
  add(site, 600);
  add(row(++id, t, 700, "Code", "a-project-with-a-rather-long-name-for-a-phone"), 700);
  json watched = row(++id, t, 900, "Terminal", "vanto");
  watched["tool"] = "claude";
  watched["agent_active"] = true;
  add(watched, 900);
  const char* files[] = {"/home/ada/src/vanto/server/Dashboard.cpp",
                         "/home/ada/src/vanto/server/Report.cpp",
                         "/home/ada/src/vanto/server/a/deeply/nested/directory/with/a/long/"
                         "path/that/must/wrap/on/a/phone/Dashboard_browser_test.cpp"};
  for (int i = 0; i < 6; ++i) {
    add(agentEvent(++id, t, "claude", "vanto", ""), 20);
    add(agentEvent(++id, t, "claude", "vanto", files[i % 3]), 40);
  }
  add(agentEvent(++id, t, "opencode", "zarn", ""), 30);
  add(agentEvent(++id, t, "opencode", "zarn", "/home/ada/src/zarn/main.go"), 30);
  // Names with nowhere to break them: a project on two branches, an agent and its project.
  add(row(++id, t, 600, "Code", kLongProject, "main"), 600);
  add(row(++id, t, 600, "Code", kLongProject, "dev"), 600);
  add(agentEvent(++id, t, kLongAgent, kLongProject, ""), 30);
  add(agentEvent(++id, t, kLongAgent, kLongProject, "/home/ada/src/x.cpp"), 30);
  return rows;
}

std::string screenshotDir() {
  std::string dir = std::string(VANTO_BIN_DIR) + "/../screenshots";
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(DashboardInABrowser, SignUpKeyAndEveryViewAtLaptopAndPhoneSizes) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  Chromium browser;
  ASSERT_TRUE(browser.ok()) << browser.log();
  const std::string dir = screenshotDir();
  struct Size {
    const char* name;
    int width, height;
    bool phone;
  };
  const Size laptop{"laptop", 1366, 768, false}, phone{"phone", 390, 844, true};
  // The page fits its width: nothing sticks out to the side.
  // Nor out of its section, and no table needs scrolling to be read.
  auto fits = [&] {
    return browser.eval("document.documentElement.scrollWidth <= window.innerWidth") == true &&
           browser.eval(
               "[...document.querySelectorAll('main section, .scroll')]"
               ".every(s => s.scrollWidth <= s.clientWidth)") == true;
  };
  auto shoot = [&](const std::string& name, const Size& size) {
    EXPECT_TRUE(fits()) << name << " at " << size.name << " is wider than its viewport";
    std::string path = dir + "/server-" + name + "-" + size.name + ".png";
    EXPECT_TRUE(browser.screenshot(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  };

  ASSERT_TRUE(browser.resize(phone.width, phone.height, phone.phone));
  ASSERT_TRUE(browser.open(server.url() + "/signup"));
  shoot("signup", phone);
  ASSERT_TRUE(
      browser.follow("document.querySelector('#email').value = 'ada@example.com';"
                     "document.querySelector('#password').value = 'correct horse battery';"
                     "document.querySelector('main form button').click();",
                     "/settings"))
      << browser.eval("document.body.innerText");
  ASSERT_TRUE(
      browser.follow("document.querySelector('form[action=\"/settings/keys\"] button').click();",
                     "/settings/keys"));
  std::string key =
      browser.eval("document.querySelector('code.key').textContent").get<std::string>();
  ASSERT_TRUE(std::regex_match(key, std::regex("[A-Z2-9]{4}(-[A-Z2-9]{4}){5}"))) << key;
  shoot("settings-key", phone);
  ASSERT_TRUE(
      browser.follow("document.querySelector('form[action=\"/settings/invites\"] button').click();",
                     "/settings/invites"));
  EXPECT_NE(
      browser.eval("document.querySelector('code.key').textContent").dump().find("/signup?invite="),
      std::string::npos);
  shoot("settings-invite", phone);
  // Before any row arrives the page says how rows get here.
  ASSERT_TRUE(browser.open(server.url() + "/dashboard"));
  EXPECT_NE(browser.eval("document.body.innerText").dump().find("Nothing recorded yet"),
            std::string::npos);
  shoot("today-empty", phone);

  // The programs' rows arrive with that key.
  httplib::Client api("127.0.0.1", server.port());
  httplib::Headers auth = {{"Authorization", vanto::testing::basicAuth(key)},
                           {"X-Device-Id", "laptop"}};
  auto up = api.Post("/api/v1/users/current/heartbeats.bulk", auth,
                     history(static_cast<double>(std::time(nullptr))).dump(), "application/json");
  ASSERT_TRUE(up);
  ASSERT_EQ(up->status, 202) << up->body;
  auto today = api.Get("/api/v1/users/current/statusbar/today?timezone=UTC", auth);
  ASSERT_TRUE(today);
  const std::string todayText = json::parse(today->body)["data"]["grand_total"]["text"];

  for (const Size& size : {laptop, phone}) {
    ASSERT_TRUE(browser.resize(size.width, size.height, size.phone));
    ASSERT_TRUE(browser.open(server.url() + "/dashboard"));
    EXPECT_EQ(browser.eval("document.querySelector('#work').textContent"), todayText);
    EXPECT_EQ(browser.eval("document.querySelectorAll('table.agent').length"), 3);
    browser.eval("document.querySelectorAll('details').forEach(d => d.open = true)");
    shoot("today", size);
    EXPECT_GT(browser.eval("document.querySelectorAll('figure.timeline rect').length"), 5);
    // The day before, and one of its projects, as a person follows the links.
    ASSERT_TRUE(
        browser.follow("document.querySelector('nav.days a[rel=prev]').click();", "/dashboard"));
    EXPECT_EQ(browser.eval("document.querySelector('nav.days a[rel=next]') !== null"), true);
    shoot("day-before", size);
    ASSERT_TRUE(browser.open(server.url() + "/dashboard"));
    ASSERT_TRUE(
        browser.follow("document.querySelector('ul.legend a').click();", "/dashboard/project"));
    EXPECT_EQ(browser.eval("document.querySelector('h1').textContent"), "vanto");
    browser.eval("document.querySelectorAll('details').forEach(d => d.open = true)");
    shoot("project", size);
    // Its download link is the file, fetched with the browser's session.
    std::string href = browser.eval("document.querySelector('.downloads a').getAttribute('href')");
    std::string session;
    const json cookies = browser.call("Storage.getCookies", json::object(), false);
    for (const json& c : cookies["cookies"])
      if (c["name"] == "vanto_session") session = c["value"];
    auto file = api.Get(href.c_str(), {{"Cookie", "vanto_session=" + session}});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->get_header_value("Content-Type"), "text/csv; charset=utf-8")
        << file->status << " " << href;
    EXPECT_EQ(file->body.rfind("date,project,branch,app,tool,seconds\n", 0), 0u) << file->body;
    ASSERT_TRUE(browser.follow(
        "document.querySelector('a[href=\"/dashboard?view=week\"]').click();", "/dashboard"));
    ASSERT_TRUE(
        browser.follow("document.querySelector('ul.bars .name a').click();", "/dashboard/project"));
    shoot("project-week", size);
    ASSERT_TRUE(browser.open(server.url() + "/dashboard"));
    // The week's link in the page, as a person would follow it.
    ASSERT_TRUE(browser.follow(
        "document.querySelector('a[href=\"/dashboard?view=week\"]').click();", "/dashboard"));
    EXPECT_EQ(browser.eval("document.querySelectorAll('figure.days rect').length"), 7);
    shoot("week", size);

    ASSERT_TRUE(browser.open(server.url() + "/dashboard?view=range"));
    auto to = server::parseDate(
        browser.eval("document.querySelector('input[name=to]').value").get<std::string>());
    ASSERT_TRUE(to);
    time_t back = static_cast<time_t>((server::dayNumber(*to) - 365) * 86400);
    char from[16];
    std::strftime(from, sizeof from, "%Y-%m-%d", std::gmtime(&back));
    ASSERT_TRUE(browser.follow(std::string("document.querySelector('input[name=from]').value = '") +
                                   from + "'; document.querySelector('form.range button').click();",
                               "/dashboard"));
    EXPECT_EQ(browser.eval("document.querySelectorAll('figure.days rect').length"), 366)
        << "a year back, both ends included";
    shoot("range", size);
  }
  // A reversed range says why it shows nothing.
  ASSERT_TRUE(browser.open(server.url() + "/dashboard?view=range&from=2026-03-02&to=2026-03-01"));
  EXPECT_NE(browser.eval("document.querySelector('[role=alert]').textContent")
                .dump()
                .find("ends before it begins"),
            std::string::npos);
  shoot("range-refused", phone);
}

// This computer's account: the app's one-time link, opened in a real browser,
// lands on today's page signed in (the cookie set on the redirect holds), and
// the settings page offers an e-mail and a password for logging in elsewhere.
TEST(DashboardInABrowser, TheLocalAccountsLinkAndSettings) {
  ServerProcess server;
  ASSERT_TRUE(server.ok()) << server.error();
  Chromium browser;
  ASSERT_TRUE(browser.ok()) << browser.log();
  const std::string dir = screenshotDir();
  httplib::Client api("127.0.0.1", server.port());
  const httplib::Headers proof = {
      {"X-Vanto-Local-Secret", vanto::testing::contents(server.dataDir() + "/local-secret")}};
  auto made = api.Post("/api/v1/local/account", proof,
                       R"({"device":"dev-a","hostname":"ada-laptop"})", "application/json");
  ASSERT_TRUE(made);
  ASSERT_EQ(made->status, 200) << made->body;
  auto link = api.Post("/api/v1/local/login-link", proof, "", "application/json");
  ASSERT_TRUE(link);
  ASSERT_EQ(link->status, 200) << link->body;
  const std::string url = server.url() + json::parse(link->body)["url"].get<std::string>();

  ASSERT_TRUE(browser.resize(1366, 768, false));
  ASSERT_TRUE(browser.open(url));
  EXPECT_EQ(browser.eval("location.pathname"), "/dashboard");
  EXPECT_EQ(browser.eval("document.title").get<std::string>().rfind("Today", 0), 0u)
      << browser.eval("document.body.innerText");
  ASSERT_TRUE(browser.open(server.url() + "/settings"));
  EXPECT_NE(browser.eval("document.body.innerText").dump().find("Log in from elsewhere"),
            std::string::npos);
  EXPECT_TRUE(browser.screenshot(dir + "/server-settings-local-laptop.png"));
  ASSERT_TRUE(browser.resize(390, 844, true));
  EXPECT_TRUE(browser.screenshot(dir + "/server-settings-local-phone.png"));
  ASSERT_TRUE(
      browser.follow("document.querySelector('#login-email').value = 'ada@example.com';"
                     "document.querySelector('#login-password').value = 'correct horse battery';"
                     "document.querySelector('form[action=\"/settings/login\"] button').click();",
                     "/settings/login"));
  EXPECT_NE(browser.eval("document.body.innerText").dump().find("Saved."), std::string::npos)
      << browser.eval("document.body.innerText");
  EXPECT_TRUE(browser.screenshot(dir + "/server-settings-local-saved-phone.png"));

  ASSERT_TRUE(browser.open(url));
  EXPECT_NE(browser.eval("document.body.innerText").dump().find("This link has expired"),
            std::string::npos);
  EXPECT_TRUE(browser.screenshot(dir + "/server-link-expired-phone.png"));
}

}  // namespace
