#include "counting/Spans.hpp"

#include <gtest/gtest.h>

namespace counting {
namespace {

Row row(int64_t ts, std::optional<int64_t> durationMS, bool work = true, std::string tool = "") {
  Row r;
  r.ts = ts;
  r.durationMS = durationMS;
  r.counted = true;
  r.work = work;
  r.tool = std::move(tool);
  return r;
}

constexpr double kFar = 1e12;  // a "now" that clips nothing

TEST(CountSpans, LengthFromDurationOrBridgedGap) {
  struct Case {
    const char* name;
    std::optional<int64_t> durationMS;
    int64_t gap;
    const char* tool;
    double wantLength;
    bool wantBridged;
  } cases[] = {
      {"recorded 5 min, next row 30 min later", 300'000, 1800, "", 300, false},
      {"no duration, gap 600", 0, 600, "", 600, true},
      {"no duration, gap 900 reaches the timeout", 0, 900, "", 0, false},
      {"NULL duration, gap 600", std::nullopt, 600, "", 600, true},
      {"tool, gap 100", 0, 100, "claude", 100, true},
      {"tool, gap 130 exceeds the tool cap", 0, 130, "claude", 0, false},
      {"tool, gap 120 reaches the tool cap", 0, 120, "claude", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two rows differ in kind so that they cannot merge.
    auto spans = countSpans({row(1000, c.durationMS, true, c.tool), row(1000 + c.gap, 0, false)},
                            kIdleTimeout, kFar);
    ASSERT_GE(spans.size(), 1u);
    EXPECT_EQ(spans[0].start, 1000);
    EXPECT_EQ(spans[0].end - spans[0].start, c.wantLength);
    EXPECT_EQ(spans[0].bridged, c.wantBridged);
  }
}

TEST(CountSpans, LastRowWithoutDurationAndClippingAtNow) {
  auto spans = countSpans({row(1000, 0)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].end, spans[0].start);

  spans = countSpans({row(1000, 600'000)}, kIdleTimeout, 1200);
  EXPECT_EQ(spans[0].end, 1200);
  spans = countSpans({row(1000, 600'000)}, kIdleTimeout, 900);  // now before the start
  EXPECT_EQ(spans[0].end, 1000);
}

TEST(CountSpans, SkipsUncountedRowsAndSortsStably) {
  Row skipped = row(1100, 0);
  skipped.counted = false;
  // Out of order; the uncounted row would otherwise cut the bridge short.
  auto spans = countSpans({row(1600, 0), skipped, row(1000, 0)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 1000);
  EXPECT_EQ(spans[0].end, 1600);
}

TEST(CountSpans, MergesSameKindAndNeverCountsTimeTwice) {
  // Same kind, overlapping: one span from the first start to the later end.
  auto spans = countSpans({row(1000, 300'000), row(1100, 400'000)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].start, 1000);
  EXPECT_EQ(spans[0].end, 1500);

  // Different kinds, overlapping: the later one starts where the first ends.
  spans = countSpans({row(1000, 300'000, true), row(1100, 400'000, false)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].end, 1300);
  EXPECT_EQ(spans[1].start, 1300);
  EXPECT_EQ(spans[1].end, 1500);

  // Fully covered spans disappear, whatever their kind.
  spans = countSpans({row(1000, 600'000, true), row(1100, 100'000, false)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].end, 1600);

  // A bridged span merged into a recorded one marks the result bridged.
  spans = countSpans({row(1000, 0), row(1300, 60'000)}, kIdleTimeout, kFar);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_TRUE(spans[0].bridged);
  EXPECT_EQ(spans[0].end, 1360);
}

TEST(StickyWork, InheritsWithinTheTimeoutInclusive) {
  for (double gap : {900.0, 901.0}) {
    SCOPED_TRACE(gap);
    std::vector<Span> spans = {
        {1000, 2000, true, false, true},
        {2000 + gap, 3000 + gap, true, false, false},
        {3000 + gap + 900, 5000 + gap, true, false, false},  // chains from the previous one
    };
    auto out = stickyWork(spans, kIdleTimeout);
    EXPECT_EQ(out[1].work, gap <= 900);
    EXPECT_EQ(out[2].work, gap <= 900);
  }
  // A non-work span before any work stays non-work.
  auto out = stickyWork({{0, 10, true, false, false}, {10, 20, true, false, true}}, kIdleTimeout);
  EXPECT_FALSE(out[0].work);
}

}  // namespace
}  // namespace counting
