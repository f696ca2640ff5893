#include "server/LoginLimiter.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

TEST(LoginLimiter, LocksAfterTheFreeFailuresAndDoubles) {
  LoginLimiter limiter;
  int64_t t = 1000;
  for (int i = 0; i < LoginLimiter::kFreeFailures; ++i) {
    EXPECT_EQ(limiter.wait("a", t), 0) << i;
    limiter.failed("a", t);
  }
  EXPECT_EQ(limiter.wait("a", t), LoginLimiter::kFirstLock);
  EXPECT_EQ(limiter.wait("b", t), 0) << "someone else is not held up";
  EXPECT_EQ(limiter.wait("a", t + LoginLimiter::kFirstLock), 0);
  limiter.failed("a", t + LoginLimiter::kFirstLock);
  EXPECT_EQ(limiter.wait("a", t + LoginLimiter::kFirstLock), 2 * LoginLimiter::kFirstLock);
  for (int i = 0; i < 20; ++i) limiter.failed("a", t);
  EXPECT_EQ(limiter.wait("a", t), LoginLimiter::kLongestLock);
  limiter.succeeded("a");
  EXPECT_EQ(limiter.wait("a", t), 0);
}

TEST(LoginLimiter, OldFailuresAreForgotten) {
  LoginLimiter limiter;
  for (int i = 0; i < LoginLimiter::kFreeFailures - 1; ++i) limiter.failed("a", 0);
  limiter.failed("a", LoginLimiter::kWindow + 1);
  EXPECT_EQ(limiter.wait("a", LoginLimiter::kWindow + 1), 0);

  // A lock long past leaves no mark: the next failure is a first one again.
  for (int i = 0; i < 2 * LoginLimiter::kFreeFailures; ++i) limiter.failed("b", 0);
  const int64_t later = LoginLimiter::kWindow + LoginLimiter::kLongestLock + 1;
  limiter.failed("b", later);
  EXPECT_EQ(limiter.wait("b", later), 0);
}

}  // namespace
}  // namespace server
