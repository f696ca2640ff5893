#include "app/core/sampling/TrackedSites.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using Sites = std::vector<TrackedSite>;

TEST(TrackedSitesMatch, NamesBeforeHostsPerSiteFirstSiteWins) {
  Sites sites = {{"GitHub", "https://github.com"}, {"Docs", "https://docs.example.com/guide"}};
  struct Case {
    const char* title;
    const char* want;  // name of the matched site, "" for none
  } cases[] = {
      {"Pull requests · acme/api · GitHub — Google Chrome", "GitHub"},
      {"guide at DOCS.EXAMPLE.COM", "Docs"},
      {"Docs and github both", "GitHub"},  // the earlier site wins
      {"nothing here", ""},
  };
  for (const auto& c : cases) {
    auto site = matchSite(c.title, sites);
    EXPECT_EQ(site ? site->name : "", c.want) << c.title;
  }
}

TEST(TrackedSitesMatch, NamelessSiteMatchesByHostButIsNoDecision) {
  Sites sites = {{"", "https://docs.example.com/guide"}};
  EXPECT_TRUE(matchSite("read docs.example.com now", sites));
  EXPECT_FALSE(siteDecision(true, "read docs.example.com now", sites));
}

TEST(TrackedSitesMatch, DecisionOnlyForBrowsersWithSites) {
  Sites sites = {{"GitHub", "https://github.com"}};
  EXPECT_EQ(siteDecision(true, "GitHub", sites), sites[0]);
  EXPECT_FALSE(siteDecision(false, "GitHub", sites));
  EXPECT_FALSE(siteDecision(true, "GitHub", {}));
  EXPECT_TRUE(isBrowserBundleID("com.apple.Safari"));
  EXPECT_FALSE(isBrowserBundleID("com.apple.safari"));
  EXPECT_TRUE(isBrowserBundleID("app.zen-browser.zen"));
  // Linux desktop-entry ids: Debian or vendor .deb, snap, flatpak
  for (const char* id :
       {"firefox-esr", "firefox_firefox", "org.mozilla.firefox", "google-chrome",
        "chromium_chromium", "brave-browser", "com.microsoft.Edge", "app.zen_browser.zen"})
    EXPECT_TRUE(isBrowserBundleID(id)) << id;
  EXPECT_FALSE(isBrowserBundleID("Firefox"));
}

TEST(TrackedSitesMatch, UrlHost) {
  struct Case {
    const char* url;
    const char* want;  // "" for none
  } cases[] = {
      {"https://docs.example.com/guide", "docs.example.com"},
      {"http://user:pw@example.org:8080/x?y#z", "example.org"},
      {"example.com", ""},  // no scheme, no host
      {"file:///tmp/x", ""},
      {"https://exa mple.com", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlHost(c.url).value_or(""), c.want) << c.url;
}

TEST(TrackedSitesParse, AnyBrokenElementGivesNoSites) {
  EXPECT_EQ(parseTrackedSites(R"([{"name":"A","url":"u","extra":1},{"url":"v","name":"B"}])"),
            (Sites{{"A", "u"}, {"B", "v"}}));
  for (const char* bad : {R"([{"name":"A","url":"u"},{"name":"B"}])", R"([{"name":"A","url":1}])",
                          R"({"name":"A","url":"u"})", "[1]", "[", "", "null"})
    EXPECT_FALSE(parseTrackedSites(bad)) << bad;
}

class TrackedSitesTest : public ::testing::Test {
 protected:
  std::string fileText() {
    std::string text, err;
    common::readFile(paths.trackedSitesPath, &text, &err);
    return text;
  }
  vanto::testing::TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), "/nonexistent");
  testing::ManualClock clock;
  testing::LogCapture logs;
  TrackedSites sites{paths, clock};
};

TEST_F(TrackedSitesTest, SaveWritesCompactPrivateFileAndEmptyListRemovesIt) {
  Sites two = {{"Code host", "https://example.com"}, {"Docs", "https://docs.example.com/guide"}};
  sites.setTrackedSites(two);
  EXPECT_EQ(fileText(), R"([{"name":"Code host","url":"https://example.com"},)"
                        R"({"name":"Docs","url":"https://docs.example.com/guide"}])");
  struct stat st;
  ASSERT_EQ(::stat(paths.trackedSitesPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(sites.loadTrackedSites(true), two);

  sites.setTrackedSites({});
  EXPECT_FALSE(common::pathExists(paths.trackedSitesPath));
  EXPECT_TRUE(sites.loadTrackedSites(true).empty());
  EXPECT_TRUE(logs.messages().empty());
}

TEST_F(TrackedSitesTest, HandEditsApplyAfterThirtySecondsOrWhenForced) {
  sites.setTrackedSites({{"A", "https://a.example"}});
  std::string err;
  ASSERT_TRUE(common::writeFile(paths.trackedSitesPath, R"([{"name":"B","url":"x"}])", 0600, &err));
  clock.advance(29.9);
  EXPECT_EQ(sites.loadTrackedSites(false)[0].name, "A");
  clock.advance(0.1);
  EXPECT_EQ(sites.loadTrackedSites(false)[0].name, "B");

  // A broken file reads as no sites and is left as it is.
  ASSERT_TRUE(common::writeFile(paths.trackedSitesPath, "[{", 0600, &err));
  EXPECT_TRUE(sites.loadTrackedSites(true).empty());
  EXPECT_EQ(fileText(), "[{");
}

TEST_F(TrackedSitesTest, FailedWriteIsLogged) {
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "data", "a file where the directory should be", 0644, &err));
  sites.setTrackedSites({{"A", "u"}});
  EXPECT_EQ(logs.messages(),
            std::vector<std::string>{"tracked sites: could not write " + paths.trackedSitesPath});
  EXPECT_EQ(sites.loadTrackedSites(false), (Sites{{"A", "u"}}));  // the cache still holds it
}

}  // namespace
}  // namespace app
