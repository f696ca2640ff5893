#include "app/core/sampling/TrackedApps.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using Ids = std::set<std::string>;

TEST(TrackedAppsParse, ReadRules) {
  struct Case {
    const char* text;
    Ids want;
  } cases[] = {
      {"", {}},
      {"# a\n# b\n", {}},
      {"  com.example.App  \n\t#com.example.Other\n\ncom.example.App\n", {"com.example.App"}},
      // Only spaces and tabs are trimmed: a CRLF file keeps the CR in the identifier.
      {"a.app\r\nb.app", {"a.app\r", "b.app"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseTrackedApps(c.text), c.want) << c.text;
}

class TrackedAppsTest : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    std::string err;
    ASSERT_TRUE(common::writeFile(paths.trackedPath, text, 0644, &err)) << err;
  }
  void setMtime(time_t sec) {
    timespec times[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, paths.trackedPath.c_str(), times, 0), 0);
  }

  vanto::testing::TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/nonexistent");
  testing::ManualClock clock;
  testing::LogCapture logs;
  TrackedApps tracked{paths, clock};
};

TEST_F(TrackedAppsTest, NoFileTracksNothingAndCreationIsNoticedWithinThreeSeconds) {
  tracked.reloadTrackedIfNeeded();
  EXPECT_FALSE(tracked.trackedExists());
  EXPECT_FALSE(tracked.isTracked("com.example.App"));
  EXPECT_TRUE(logs.messages().empty());

  write("com.example.App\n");
  clock.advance(2.9);
  tracked.reloadTrackedIfNeeded();  // within 3 s of the last check
  EXPECT_FALSE(tracked.trackedExists());
  clock.advance(0.1);
  tracked.reloadTrackedIfNeeded();
  EXPECT_TRUE(tracked.isTracked("com.example.App"));
  EXPECT_FALSE(tracked.isTracked("com.example.app"));
  EXPECT_FALSE(tracked.isTracked(std::nullopt));
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"tracking 1 apps"});
}

TEST_F(TrackedAppsTest, HeaderOnlyFileExistsAndTracksNothing) {
  write("# vanto.zarn: bundle IDs of apps to track, one per line.\n");
  tracked.reloadTrackedIfNeeded();
  EXPECT_TRUE(tracked.trackedExists());
  EXPECT_TRUE(tracked.trackedIDs().empty());
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"tracking 0 apps"});
}

TEST_F(TrackedAppsTest, RereadsOnlyWhenTheModificationTimeChanges) {
  write("a.app\n");
  setMtime(1000);
  tracked.reloadTrackedIfNeeded();
  write("a.app\nb.app\n");
  setMtime(1000);  // same time as before: not re-read
  clock.advance(3);
  tracked.reloadTrackedIfNeeded();
  EXPECT_EQ(tracked.trackedIDs(), Ids{"a.app"});
  setMtime(1001);
  clock.advance(3);
  tracked.reloadTrackedIfNeeded();
  EXPECT_EQ(tracked.trackedIDs(), (Ids{"a.app", "b.app"}));

  ASSERT_EQ(::unlink(paths.trackedPath.c_str()), 0);
  clock.advance(3);
  tracked.reloadTrackedIfNeeded();
  EXPECT_FALSE(tracked.trackedExists());
  EXPECT_TRUE(tracked.trackedIDs().empty());
  EXPECT_EQ(logs.messages(), (std::vector<std::string>{"tracking 1 apps", "tracking 2 apps"}));
}

TEST_F(TrackedAppsTest, UnreadableFileCountsAsAbsentAndIsRetried) {
  write("a.app\n\xff\n");  // not UTF-8
  setMtime(1000);
  tracked.reloadTrackedIfNeeded();
  EXPECT_FALSE(tracked.trackedExists());
  // Repaired without a change of time: the existence still disagrees, so it is read again.
  write("a.app\n");
  setMtime(1000);
  clock.advance(3);
  tracked.reloadTrackedIfNeeded();
  EXPECT_TRUE(tracked.isTracked("a.app"));
}

TEST_F(TrackedAppsTest, SetWritesSortedListPrivatelyAndAppliesAtOnce) {
  tracked.setTrackedApps({"b.app", "a.app"});
  std::string text, err;
  ASSERT_TRUE(common::readFile(paths.trackedPath, &text, &err));
  EXPECT_EQ(text,
            "# vanto.zarn: bundle IDs of apps to track, one per line.\n"
            "# Anything not listed here is never recorded.\n"
            "a.app\nb.app\n");
  struct stat st;
  ASSERT_EQ(::stat(paths.trackedPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_TRUE(tracked.isTracked("a.app"));
  EXPECT_EQ(logs.messages(), std::vector<std::string>{"tracking 2 apps"});

  // A second change within 3 s of the first still applies at once.
  tracked.setTrackedApps({});
  EXPECT_TRUE(tracked.trackedExists());
  EXPECT_FALSE(tracked.isTracked("a.app"));
}

}  // namespace
}  // namespace app
