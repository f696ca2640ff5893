#include "app/core/sampling/Collector.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "app/core/sampling/SamplingParts.hpp"
#include "app/core/store/Today.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "app/core/testing/ManualScheduler.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

// The sampling loop in process, on a manual clock; the rules themselves are
// exercised end to end by the replay timelines.
class CollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db.dbOpen(paths.dataDir, paths.dbPath));
    std::string err;
    ASSERT_TRUE(common::writeFile(paths.keyPath, "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n", 0600, &err));
    ASSERT_TRUE(common::writeFile(paths.trackedPath, "com.apple.Terminal\ncom.google.Chrome\n",
                                  0600, &err));
    platform.setFront(FrontApplication{"Terminal", std::nullopt, "com.apple.Terminal", 100});
    platform.setTitle("zsh");
  }
  int64_t count(const std::string& sql) {
    common::Stmt q(db.db(), sql);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }

  vanto::testing::TempDir tmp;
  AppPaths paths = AppPaths::resolve(tmp.path().c_str(), "/home/u");
  testing::ManualClock clock{1'700'000'000, 1'000'000};
  testing::ManualScheduler scheduler{clock};
  ScriptedPlatform platform{clock, "/home/u"};
  Database db;
  MetaStatus status{db, platform, clock};
  int flushes = 0;
  SamplingParts sampling{db, clock, scheduler, platform, paths, status, [this] { ++flushes; }};
  Collector& collector = sampling.collector;
};

TEST_F(CollectorTest, TimerSamplesEveryTwoSecondsAndEventsSuspendAndResume) {
  sampling.start();
  scheduler.advance(6);
  EXPECT_EQ(count("SELECT duration_ms FROM heartbeat"), 4000);
  EXPECT_GT(collector.openRowID(), 0);

  platform.emit(PlatformEvent::screenLocked);
  EXPECT_TRUE(collector.suspended());
  EXPECT_EQ(collector.openRowID(), -1);
  scheduler.advance(10);
  EXPECT_EQ(collector.lastSampleMono(), 1'000'006);  // samples return at once
  platform.emit(PlatformEvent::didWake);             // any resume ends any suspension
  EXPECT_FALSE(collector.suspended());
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 2);
  platform.emit(PlatformEvent::didWake);
  EXPECT_EQ(flushes, 1);

  platform.setTitle("vim");
  platform.emit(PlatformEvent::applicationActivated);  // samples at once
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 3);
}

// Eleven minutes in one window: two finished rows of five minutes the upload
// can send, the open rest, and together exactly the time that passed.
TEST_F(CollectorTest, LongStayContinuesInANewRowEveryFiveMinutesWithTheSameSeconds) {
  sampling.start();
  clock.setWall(clock.wall() + 0.4);  // wall and monotonic seconds turn over apart
  scheduler.advance(660);             // samples from 2 s to 660 s
  common::Stmt q(db.db(), "SELECT ts, duration_ms, title FROM heartbeat ORDER BY id;");
  std::vector<std::pair<int64_t, int64_t>> rows;
  while (q.step() == SQLITE_ROW) {
    rows.emplace_back(q.int64(0), q.int64(1));
    EXPECT_EQ(q.text(2), "zsh");
  }
  const int64_t first = 1'700'000'002;
  EXPECT_EQ(rows, (std::vector<std::pair<int64_t, int64_t>>{
                      {first, 300'000}, {first + 300, 300'000}, {first + 600, 58'000}}));
  EXPECT_EQ(collector.openRowID(), 3);

  std::vector<Span> spans = countSpans(rowsSince(db, 0), kIdleTimeout, clock.wall());
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].end - spans[0].start, 658);
}

TEST_F(CollectorTest, WithoutKeyNothingAccruesButSamplesComplete) {
  ASSERT_EQ(::unlink(paths.keyPath.c_str()), 0);
  platform.setFront(FrontApplication{"Mail", std::nullopt, "com.apple.mail", 200});
  for (int i = 0; i < 3; ++i) {
    clock.advance(2);
    collector.sample();
    EXPECT_EQ(collector.lastSampleMono(), clock.monotonic());
  }
  EXPECT_EQ(count("SELECT count(*) FROM untracked_day"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 0);
}

TEST_F(CollectorTest, FailedInsertIsLoggedAndRetriedWithAFreshInsert) {
  testing::LogCapture log;
  ASSERT_TRUE(
      db.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON heartbeat BEGIN SELECT RAISE(ABORT, "
                   "'disk full'); END;"));
  collector.sample();
  EXPECT_EQ(collector.openRowID(), -1);
  EXPECT_EQ(log.messages().back(), "insert failed: disk full");
  ASSERT_TRUE(db.db().exec("DROP TRIGGER refuse;"));
  clock.advance(2);
  collector.sample();
  EXPECT_GT(collector.openRowID(), 0);
}

TEST_F(CollectorTest, CloseIntervalNeverWritesANegativeDuration) {
  collector.sample();
  int64_t row = collector.openRowID();
  clock.advance(2);
  collector.closeInterval(1'000'000 - 5);
  EXPECT_EQ(count("SELECT duration_ms FROM heartbeat WHERE id = " + std::to_string(row)), 0);
  EXPECT_FALSE(collector.openInterval());
  collector.closeInterval();  // nothing open: nothing happens
}

TEST_F(CollectorTest, TrackedSiteKeepsCountingWhileAnAgentWorks) {
  sampling.trackedSites.setTrackedSites({{"Docs", "https://docs.example.com"}});
  platform.setFront(FrontApplication{"Chrome", std::nullopt, "com.google.Chrome", 300});
  platform.setTitle("claude ▸ docs.example.com");  // agent running by name
  platform.setIdle(100);
  collector.sample();
  ASSERT_TRUE(collector.openInterval());
  EXPECT_TRUE(collector.openInterval()->counted);
  EXPECT_EQ(collector.openInterval()->title, "Docs");
}

TEST_F(CollectorTest, ShutdownClosesTheRowAndWritesPendingUntrackedTime) {
  collector.sample();
  platform.setFront(FrontApplication{"Mail", std::nullopt, "com.apple.mail", 200});
  clock.advance(2);
  collector.sample();  // first untracked accrual: written at once
  clock.advance(2);
  collector.sample();
  EXPECT_EQ(count("SELECT seconds FROM untracked_day"), 2);
  clock.advance(1);
  sampling.shutdown();
  EXPECT_EQ(count("SELECT seconds FROM untracked_day"), 4);
  EXPECT_EQ(count("SELECT duration_ms FROM heartbeat"), 2000);
}

// The wizard and the settings window in front: neither a row nor untracked
// time, whether the app is known by its process or, where the desktop gives
// no pid, by its desktop-entry id; even when the user ticked it.
TEST_F(CollectorTest, OwnWindowsAreNeitherTrackedNorUntracked) {
  std::string err;
  ASSERT_TRUE(common::writeFile(paths.trackedPath, "vanto.zarn\nvanto\n", 0600, &err));
  collector.sample();  // Terminal, no longer tracked: the first sample accrues nothing
  for (FrontApplication own : {FrontApplication{"vanto", std::nullopt, "vanto", ::getpid()},
                               FrontApplication{"vanto.zarn", std::nullopt, "vanto.zarn", 0}}) {
    platform.setFront(own);
    for (int i = 0; i < 3; ++i) {
      clock.advance(2);
      collector.sample();
    }
  }
  sampling.shutdown();
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM untracked_day"), 0);

  // Another process of the same name is someone else's time.
  platform.setFront(FrontApplication{"vanto", std::nullopt, "vanto", ::getpid() + 1});
  EXPECT_FALSE(Collector::isOwnApp(*sampling.sensing.frontmostApp()));
}

}  // namespace
}  // namespace app
