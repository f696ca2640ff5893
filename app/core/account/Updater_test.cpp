#include "app/core/account/Updater.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/core/Settings.hpp"
#include "app/core/testing/LoopbackServer.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/core/testing/RecordingShell.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

TEST(IsNewer, ComparesNumbersPieceByPiece) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"1.10", "1.9", true},
      {"1.2", "1.2.0", false},
      {"1.2.1", "1.2", true},
      {"2.0-beta", "1.9", true},
      {"1.3.0-beta", "1.3.0", false},
      {"0.1", "dev", true},
      {"dev", "0.1", false},
      {"1..2", "1.1", true},
      {"V1.5.0", "0.9", false},
      {"1.5.0", "1.5.0", false},
      {"+2", "1", true},
      {"-1", "0", false},
      {"99999999999999999999", "1", false},  // no whole number: counts as 0
      {"", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get("/downloads/latest.json",
                      [this](const httplib::Request&, httplib::Response& res) {
                        ++serverHits;
                        res.status = serverStatus;
                        res.set_content(serverBody, "application/json");
                      });
    github.server.Get("/repos/owner/repo/releases/latest", [this](const httplib::Request& req,
                                                                  httplib::Response& res) {
      std::lock_guard lock(mu);
      githubHeaders = {req.get_header_value("Accept"), req.get_header_value("User-Agent")};
      res.status = githubStatus;
      res.set_content(githubBody, "application/json");
    });
    // One request per connection, so that stopping a server does not wait
    // for a kept-alive connection to time out.
    server.server.set_keep_alive_max_count(1);
    github.server.set_keep_alive_max_count(1);
    server.start();
    github.start();
    settings.setValue("serverURL", server.url("///"));
    // The dashboard is somewhere else: the server is the one asked.
    settings.setValue(settings::kDashboardURL, std::string("http://127.0.0.1:9/dashboard"));
  }

  // Runs a check until its alert is shown.
  void check(const std::string& version = "dev", const std::string& repo = "owner/repo") {
    Updater updater(http, shell, settings, version, repo, github.url(""));
    updater.check();
    while (shell.alerts.empty() && scheduler.waitForPosted(20s)) {
    }
    ASSERT_EQ(shell.alerts.size(), 1u);
  }

  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler};
  testing::RecordingShell shell;
  testing::MemorySettingsStore settings;
  LoopbackServer server, github;
  std::atomic<int> serverHits{0};
  int serverStatus = 200;
  std::string serverBody = R"({"version": "1.4.2", "url": "/download"})";
  int githubStatus = 404;
  std::string githubBody;
  std::mutex mu;
  std::vector<std::string> githubHeaders;
};

TEST_F(UpdateCheck, ServerAnswerOffersItsPage) {
  check();
  EXPECT_EQ(serverHits, 1) << "one slash before downloads/latest.json";
  EXPECT_EQ(
      shell.alerts[0],
      (Alert{"vanto.zarn 1.4.2 is available", "You are running dev.", {"Download", "Later"}}));
  EXPECT_EQ(shell.opened, std::vector<std::string>{server.url("/download")});
}

TEST_F(UpdateCheck, ServerUpToDateAndLater) {
  shell.answer = 1;
  check("1.4.2");
  EXPECT_EQ(shell.alerts[0],
            (Alert{"You're up to date", "vanto.zarn 1.4.2 is the latest version.", {"OK"}}));
  EXPECT_TRUE(shell.opened.empty());
  shell.alerts.clear();
  check("1.4.1");
  EXPECT_TRUE(shell.opened.empty()) << "\"Later\" opens nothing";
}

TEST_F(UpdateCheck, AnyServerFailureFallsThroughToGitHub) {
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {
      {500, R"({"version": "9", "url": "/d"})"},
      {200, R"({"version": "9"})"},
      {200, R"({"version": 9, "url": "/d"})"},
      {200, R"(["9", "/d"])"},
      {200, "not json"},
      {200, ""},
  };
  for (const Case& c : cases) {
    serverStatus = c.status;
    serverBody = c.body;
    shell.alerts.clear();
    check("1.2");
    EXPECT_EQ(shell.alerts[0],
              (Alert{"No releases published yet",
                     "You are running 1.2. There is no release on GitHub to compare against.",
                     {"OK"}}))
        << c.body;
  }
  std::lock_guard lock(mu);
  EXPECT_EQ(githubHeaders,
            (std::vector<std::string>{"application/vnd.github+json", "vanto.zarn/1.2"}));
}

TEST_F(UpdateCheck, GitHubAnswers) {
  server.stop();  // unreachable: silently on to GitHub
  struct Case {
    int status;
    std::string body;
    Alert alert;
    std::vector<std::string> opened;
  };
  const std::string page = "https://github.com/owner/repo/releases/tag/v1.5.0";
  const Case cases[] = {
      {200,
       R"({"tag_name": "v1.5.0", "html_url": ")" + page + "\"}",
       {"vanto.zarn 1.5.0 is available", "You are running 1.2.", {"Download", "Later"}},
       {page}},
      // A page that is not a web address is not opened.
      {200,
       R"({"tag_name": "1.5.0", "html_url": "file:///etc/passwd"})",
       {"vanto.zarn 1.5.0 is available", "You are running 1.2.", {"Download", "Later"}},
       {}},
      {200,
       R"({"tag_name": "V1.5.0"})",
       {"You're up to date", "vanto.zarn 1.2 is the latest version.", {"OK"}},
       {}},
      {403, "{}", {"Could not check for updates", "GitHub answered with status 403.", {"OK"}}, {}},
      {200,
       R"({"name": "v2"})",
       {"Could not check for updates", "GitHub answered with status 200.", {"OK"}},
       {}},
  };
  for (const Case& c : cases) {
    githubStatus = c.status;
    githubBody = c.body;
    shell.alerts.clear();
    shell.opened.clear();
    check("1.2");
    EXPECT_EQ(shell.alerts[0], c.alert) << c.body;
    EXPECT_EQ(shell.opened, c.opened) << c.body;
  }
}

TEST_F(UpdateCheck, GitHubUnreachable) {
  server.stop();
  github.stop();
  check("1.2");
  EXPECT_EQ(shell.alerts[0].message, "Could not check for updates");
  EXPECT_FALSE(shell.alerts[0].informativeText.empty());
  EXPECT_EQ(shell.alerts[0].informativeText.find("GitHub answered"), std::string::npos);
}

// A build that names no release repository asks only the server, and says
// what the server did.
TEST_F(UpdateCheck, WithoutARepositoryTheServersOutcomeIsTold) {
  const std::string at = server.url("");
  struct Case {
    int status;
    std::string body;
    std::string text;
  } cases[] = {
      {404, "", "The server at " + at + " answered with status 404."},
      {200, R"({"version": "9"})", "The server at " + at + " sent no version document."},
  };
  for (const Case& c : cases) {
    serverStatus = c.status;
    serverBody = c.body;
    shell.alerts.clear();
    check("1.2", "");
    EXPECT_EQ(shell.alerts[0], (Alert{"Could not check for updates", c.text, {"OK"}})) << c.body;
  }
  server.stop();
  shell.alerts.clear();
  check("1.2", "");
  EXPECT_EQ(shell.alerts[0].informativeText.rfind("Could not reach the server at " + at + ": ", 0),
            0u)
      << shell.alerts[0].informativeText;

  settings.setValue("serverURL", std::string("not a url"));
  shell.alerts.clear();
  Updater updater(http, shell, settings, "1.2", "", github.url(""));
  updater.check();
  ASSERT_EQ(shell.alerts.size(), 1u) << "shown at once, without a request";
  EXPECT_EQ(shell.alerts[0].informativeText.find("GitHub"), std::string::npos);
}

}  // namespace
}  // namespace app
