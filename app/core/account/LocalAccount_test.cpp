// This computer's account against the real vanto-server over loopback: the
// wizard's one click makes a key the server takes, the log-in link opens a
// session once, and without the owner's secret nothing is given.

#include "app/core/account/LocalAccount.hpp"

#include <gtest/gtest.h>

#include "app/core/account/Keys.hpp"
#include "app/core/testing/HostOnlyPlatform.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/core/testing/MemorySettingsStore.hpp"
#include "app/core/windows/Onboarding.hpp"
#include "common/Files.hpp"
#include "testing/ServerProcess.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using namespace std::chrono_literals;
using vanto::testing::TempDir;

using testing::HostOnlyPlatform;

class LocalAccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
  }
  template <class F>
  void waitUntil(F done) {
    while (!done()) ASSERT_TRUE(scheduler.waitForPosted(20s)) << "no answer";
  }
  LocalAnswer ask(LocalAccount& account, bool key) {
    std::optional<LocalAnswer> got;
    auto done = [&](LocalAnswer a) { got = std::move(a); };
    key ? account.makeKey(done) : account.loginLink(done);
    waitUntil([&] { return got.has_value(); });
    return got.value_or(LocalAnswer{});
  }

  vanto::testing::ServerProcess server;
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  Database db;
  testing::MemorySettingsStore settings;
  testing::ManualClock clock;
  testing::ManualScheduler scheduler{clock};
  CurlHttpClient http{scheduler, 5s};
  HostOnlyPlatform platform;
  std::string secretPath = server.dataDir() + "/local-secret";
  LocalAccount account{http, platform, paths, server.url(), secretPath};
  Account client{paths, settings, platform, http, {}};
};

TEST_F(LocalAccountTest, OneClickMakesAKeyTheServerTakesAndTheWizardMovesOn) {
  settings.setValue("serverURL", server.url());
  TrackedApps tracked{paths, clock};
  TrackedSites sites{paths, clock};
  Onboarding::Hooks hooks;
  hooks.localAccountOffered = [] { return true; };
  hooks.makeLocalAccount = [this](std::function<void(LocalAnswer)> done) {
    account.makeKey(std::move(done));
  };
  Onboarding wizard{paths, settings, client,    tracked,
                    sites, platform, scheduler, [] { return std::vector<InstalledApp>{}; },
                    hooks};
  testing::LogCapture logs;
  wizard.next();
  ASSERT_EQ(wizard.step(), Onboarding::keyStep);
  EXPECT_TRUE(wizard.localAccountOffered());
  EXPECT_EQ(wizard.serverText(), server.url()) << "the server the app uses";
  wizard.useLocalAccount();
  EXPECT_TRUE(wizard.localBusy());
  waitUntil([&] { return wizard.step() == Onboarding::nameStep; });
  EXPECT_TRUE(hasValidKey(paths));
  EXPECT_EQ(client.keyStatus(), KeyStatus::Verified(""));
  wizard.back();
  EXPECT_EQ(wizard.keyState(), (StateLine{"✓ accepted by this computer's server", Tone::good}));
  EXPECT_EQ(wizard.localState(), StateLine{});
  std::vector<std::string> lines = logs.messages();
  EXPECT_NE(std::count(lines.begin(), lines.end(), "tessel key stored (this computer's account)"),
            0);
  for (const std::string& line : lines)
    EXPECT_EQ(line.find(*readLocalSecret(secretPath)), std::string::npos) << "never logged";

  // The key works like a pasted one.
  std::optional<KeyStatus> checked;
  ASSERT_TRUE(client.verifyKey([&](KeyStatus s) { checked = s; }));
  waitUntil([&] { return checked.has_value(); });
  EXPECT_EQ(checked->kind, KeyStatus::verified);

  // The log-in link: a session once, then refused.
  LocalAnswer link = ask(account, false);
  ASSERT_TRUE(link.value) << link.error;
  ASSERT_EQ(link.value->rfind(server.url() + "/login/once?token=", 0), 0u) << *link.value;
  vanto::testing::Browser browser(server.port());
  std::string path = link.value->substr(server.url().size());
  auto first = browser.get(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/dashboard");
  auto dashboard = browser.get("/dashboard");
  ASSERT_TRUE(dashboard);
  EXPECT_EQ(dashboard->status, 200);
  vanto::testing::Browser again(server.port());
  EXPECT_EQ(again.get(path)->status, 403);
}

TEST_F(LocalAccountTest, WithoutTheOwnersSecretNoKeyAndTheWizardSaysWhy) {
  std::string wrong(64, 'a');
  struct Case {
    const char* name;
    std::string secretFile, url, error;
  } cases[] = {
      {"no secret file", tmp / "none", server.url(),
       "this computer's server keeps no secret at " + tmp / "none"},
      {"another secret", tmp / "wrong", server.url(), "this computer's server refused (HTTP 403"},
      {"nothing listening", secretPath, "http://127.0.0.1:9",
       "server unreachable at http://127.0.0.1:9"},
  };
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "wrong", wrong + "\n", 0600, &err));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalAccount other{http, platform, paths, c.url, c.secretFile};
    for (bool key : {true, false}) {
      LocalAnswer answer = ask(other, key);
      EXPECT_FALSE(answer.value);
      EXPECT_EQ(answer.error.rfind(c.error, 0), 0u) << answer.error;
    }
  }

  TrackedApps tracked{paths, clock};
  TrackedSites sites{paths, clock};
  LocalAccount refused{http, platform, paths, server.url(), tmp / "wrong"};
  Onboarding::Hooks hooks;
  hooks.localAccountOffered = [] { return true; };
  hooks.makeLocalAccount = [&](std::function<void(LocalAnswer)> done) {
    refused.makeKey(std::move(done));
  };
  Onboarding wizard{paths, settings, client,    tracked,
                    sites, platform, scheduler, [] { return std::vector<InstalledApp>{}; },
                    hooks};
  wizard.next();
  wizard.useLocalAccount();
  waitUntil([&] { return !wizard.localBusy(); });
  EXPECT_EQ(wizard.step(), Onboarding::keyStep);
  EXPECT_EQ(wizard.localState().tone, Tone::red);
  EXPECT_FALSE(common::pathExists(paths.keyPath));
}

}  // namespace
}  // namespace app
