#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/core/testing/ManualScheduler.hpp"

namespace app {
namespace {

TEST(ManualScheduler, FiresTimersInDueOrderAtTheirDueTime) {
  testing::ManualClock clock(1000.0, 0.0);
  testing::ManualScheduler scheduler(clock);
  std::vector<std::pair<char, double>> fired;
  auto sampleTimer = scheduler.repeating(2.0, [&] { fired.push_back({'s', clock.monotonic()}); });
  scheduler.after(5.0, [&] { fired.push_back({'u', clock.monotonic()}); });
  scheduler.advance(6.5);
  EXPECT_EQ(fired, (std::vector<std::pair<char, double>>{{'s', 2}, {'s', 4}, {'u', 5}, {'s', 6}}));
  EXPECT_DOUBLE_EQ(clock.monotonic(), 6.5);
  EXPECT_DOUBLE_EQ(clock.wall(), 1006.5);
  scheduler.cancel(sampleTimer);
  scheduler.advance(10);
  EXPECT_EQ(fired.size(), 4u);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(ManualScheduler, StallFiresEachLateTimerOnceThenKeepsItsSchedule) {
  testing::ManualClock clock(1000.0, 0.0);
  testing::ManualScheduler scheduler(clock);
  std::vector<std::pair<char, double>> fired;
  scheduler.repeating(2.0, [&] { fired.push_back({'s', clock.monotonic()}); });
  scheduler.after(3.0, [&] { fired.push_back({'u', clock.monotonic()}); });
  scheduler.repeating(60.0, [&] { fired.push_back({'c', clock.monotonic()}); });
  scheduler.advance(2.5);
  scheduler.stallUntil(12.5);  // missed 3, 4, 6, 8, 10, 12
  scheduler.advanceTo(14);
  EXPECT_EQ(fired,
            (std::vector<std::pair<char, double>>{{'s', 2}, {'u', 12.5}, {'s', 12.5}, {'s', 14}}));
  EXPECT_DOUBLE_EQ(clock.wall(), 1014);
}

TEST(ManualScheduler, PostedWorkFromAnotherThreadRunsOnTheTestThread) {
  testing::ManualClock clock;
  testing::ManualScheduler scheduler(clock);
  std::thread::id ranOn;
  std::thread worker([&] { scheduler.post([&] { ranOn = std::this_thread::get_id(); }); });
  ASSERT_TRUE(scheduler.waitForPosted());
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace app
