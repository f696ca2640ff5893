// The tracked sites window against a real sites file, and what the sampling
// loop then sees.

#include "app/core/windows/TrackedSitesList.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/ManualClock.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

TEST(TrackedSitesWindow, AddRemoveAndCount) {
  TempDir tmp;
  AppPaths paths = AppPaths::resolve((tmp / "data").c_str(), tmp.path());
  testing::ManualClock clock;
  TrackedSites store{paths, clock};
  TrackedSites sampling{paths, clock};  // the sampling loop's copy, filled before the change
  EXPECT_TRUE(sampling.loadTrackedSites(false).empty());
  int focused = 0;
  TrackedSitesList window{store, [&] { ++focused; }};

  window.show();
  EXPECT_TRUE(window.sites().empty());
  EXPECT_EQ(window.countLine(), "0 sites");

  window.nameEdited("GitHub");
  window.urlEdited("  \n");
  window.addSite();
  EXPECT_EQ(window.message(), (StateLine{"A site needs both a name and a URL.", Tone::red}));
  EXPECT_EQ(window.nameText(), "GitHub");
  EXPECT_FALSE(common::pathExists(paths.trackedSitesPath));

  window.urlEdited("https://github.com");
  window.addSite();
  EXPECT_EQ(window.countLine(), "1 site");
  EXPECT_EQ(window.message(), StateLine{});
  EXPECT_EQ(window.nameText(), "");
  EXPECT_EQ(window.urlText(), "");
  EXPECT_EQ(focused, 1);
  std::string text, err;
  ASSERT_TRUE(common::readFile(paths.trackedSitesPath, &text, &err));
  EXPECT_EQ(text, R"([{"name":"GitHub","url":"https://github.com"}])");

  window.nameEdited("Docs");
  window.urlEdited("docs.example.com");
  window.addSite();
  EXPECT_EQ(window.countLine(), "2 sites");
  clock.setWall(clock.wall() + 30);  // the sampling cache has run out
  EXPECT_EQ(sampling.loadTrackedSites(false).size(), 2u);

  window.urlEdited("");
  window.addSite();
  window.removeSiteRow(2);  // no such row: the message stays
  EXPECT_EQ(window.message().tone, Tone::red);
  window.removeSiteRow(0);
  EXPECT_EQ(window.message(), StateLine{}) << "the message was about the last add";
  window.removeSiteRow(0);
  EXPECT_EQ(window.countLine(), "0 sites");
  EXPECT_FALSE(common::pathExists(paths.trackedSitesPath));

  // Reopening reads the file again.
  store.setTrackedSites({{"Tracker", "https://t.example.com"}});
  window.show();
  EXPECT_EQ(window.countLine(), "1 site");
}

}  // namespace
}  // namespace app
