#include "cli/store/Spans.hpp"

#include <gtest/gtest.h>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const Time T0 = Time(seconds(1'700'000'000));
const Time kFarFuture = T0 + seconds(100'000);

Heartbeat row(int at, int64_t durationMS = 0, std::string project = "P", std::string tool = "") {
  Heartbeat h;
  h.TS = T0 + seconds(at);
  h.DurationMS = durationMS;
  h.ProjectName = std::move(project);
  h.Tool = std::move(tool);
  h.App = "Terminal";
  h.Counted = true;
  return h;
}

Span span(int start, int end, std::string project, std::string app = "Terminal") {
  Span s;
  s.Start = T0 + seconds(start);
  s.End = T0 + seconds(end);
  s.ProjectName = std::move(project);
  s.App = std::move(app);
  return s;
}

int64_t secs(Time t) {
  return std::chrono::duration_cast<seconds>(t - T0).count();
}

TEST(CountSpans, LengthFromDurationOrGap) {
  struct Case {
    const char* what;
    int64_t durationMS;
    std::string tool;
    int gapToNext;  // 0: no next row
    int wantLength;
    bool wantBridged;
  };
  const Case cases[] = {
      {"recorded duration, not the gap", 300'000, "", 1800, 300, false},
      {"gap bridges", 0, "", 600, 600, true},
      {"gap of the idle timeout", 0, "", 900, 0, false},
      {"tool row, short gap", 0, "claude", 100, 100, true},
      {"tool row, gap over two minutes", 0, "claude", 130, 0, false},
      {"negative duration is no duration", -5000, "", 60, 60, true},
      {"last row without duration", 0, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    // Different projects, so that the rows stay apart.
    std::vector<Heartbeat> rows = {row(0, c.durationMS, "A", c.tool)};
    if (c.gapToNext) rows.push_back(row(c.gapToNext, 0, "B"));
    auto spans = CountSpans(rows, seconds(900), kFarFuture);
    ASSERT_FALSE(spans.empty()) << c.what;
    EXPECT_EQ(secs(spans[0].Start), 0) << c.what;
    EXPECT_EQ(secs(spans[0].End), c.wantLength) << c.what;
    EXPECT_EQ(spans[0].Bridged, c.wantBridged) << c.what;
  }
}

TEST(CountSpans, OnlyCountedRowsSortedAndClippedAtNow) {
  Heartbeat away = row(50);
  away.Counted = false;  // neither a span nor the "next" row of the one before
  auto spans =
      CountSpans({row(300, 120'000, "B"), away, row(0, 0, "A")}, seconds(0), T0 + seconds(400));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].ProjectName, "A");
  EXPECT_EQ(secs(spans[0].End), 300);  // bridged to B: a timeout of 0 means 900 s
  EXPECT_EQ(secs(spans[1].Start), 300);
  EXPECT_EQ(secs(spans[1].End), 400);  // 120 s recorded, but now is 400
  // A row that begins after now stays a point.
  spans = CountSpans({row(500, 60'000)}, seconds(900), T0 + seconds(400));
  EXPECT_EQ(spans[0].End, spans[0].Start);
}

TEST(CountSpans, MergeAndNeverCountTwice) {
  // Same project, overlapping, names differing in case: one span.
  auto spans =
      CountSpans({row(0, 300'000, "Acme"), row(100, 400'000, "ACME")}, seconds(900), kFarFuture);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(secs(spans[0].End), 500);

  // Another project overlapping: clipped to start where the first ends; a
  // span wholly inside the first is dropped.
  spans = CountSpans({row(0, 300'000, "A"), row(100, 50'000, "B"), row(200, 200'000, "C")},
                     seconds(900), kFarFuture);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[1].ProjectName, "C");
  EXPECT_EQ(secs(spans[1].Start), 300);
  EXPECT_EQ(secs(spans[1].End), 400);

  // Without a project name the folder is the key.
  Heartbeat a = row(0, 60'000, ""), b = row(60, 60'000, "");
  a.Project = "/Work/X";
  b.Project = "/work/x";
  EXPECT_EQ(CountSpans({a, b}, seconds(900), kFarFuture).size(), 1u);
}

TEST(StickyProject, TerminalWorkInheritsBrowsingDoesNot) {
  std::vector<Span> in = {
      span(0, 600, "A"),
      span(1500, 1600, "", "Terminal"),  // 900 s after A: inherits (inclusive)
      span(1700, 2000, "", "Safari"),    // browsing: no project, chain kept
      span(2400, 2500, "", "iTerm2"),    // 800 s after the terminal span: inherits
      span(2550, 2600, "", "Spotify"),   // no category: never inherits
      span(3401, 3500, "", "Slack"),     // 901 s after the iTerm2 span: too late
  };
  in[0].Branch = "main";
  in[0].Repo = "/r/a";
  auto out = StickyProject(in, seconds(900));
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[1].ProjectName, "A");
  EXPECT_EQ(out[1].Repo, "/r/a");
  EXPECT_EQ(out[1].Branch, "main");
  EXPECT_TRUE(out[1].Inherited);
  EXPECT_EQ(out[2].ProjectName, "");
  EXPECT_EQ(out[3].ProjectName, "A");
  EXPECT_EQ(out[4].ProjectName, "");
  EXPECT_EQ(out[5].ProjectName, "");
  EXPECT_FALSE(out[0].Inherited);
  EXPECT_EQ(in[1].ProjectName, "");  // the input is left alone
}

TEST(StickyProject, FolderSpansGetTheirDetectedProject) {
  vanto::testing::TempDir tmp;
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "repo/.git", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "repo/.git/HEAD", "ref: refs/heads/dev\n", 0644, &err));
  ASSERT_TRUE(common::makeDirs(tmp / "scratch", 0755, &err));
  Span inRepo = span(0, 10, ""), inScratch = span(20, 30, "");
  inRepo.Project = tmp / "repo";
  inScratch.Project = tmp / "scratch";
  auto out = StickyProject({inScratch, inRepo}, seconds(900));  // sorted by start
  EXPECT_EQ(out[0].ProjectName, "repo");
  EXPECT_EQ(out[0].Repo, tmp / "repo");
  EXPECT_EQ(out[0].Branch, "dev");
  EXPECT_EQ(out[1].ProjectName, "scratch");  // the folder's own name
  EXPECT_FALSE(out[1].Inherited);
}

TEST(Projects, SharesPerProjectInsideTheWindow) {
  std::vector<Span> spans = {
      span(-100, 100, "Acme"),  // 100 s inside the window
      span(200, 300, "acme"),   // same project, other case
      span(300, 400, "Other"),        span(400, 500, "Acme", "Firefox"),  // browsing never counts
      span(500, 600, "", "Terminal"),                                     // no project
      span(900, 1200, "Other"),                                           // ends after the window
  };
  spans[1].Branch = "feature";
  Span site = span(600, 700, "Acme");
  site.Site = "GitHub";  // web work never counts either
  spans.push_back(site);
  auto shares = Projects(spans, T0, T0 + seconds(1000));
  ASSERT_EQ(shares.stats.size(), 2u);
  EXPECT_EQ(shares.stats[0].Name, "Acme");
  EXPECT_EQ(shares.stats[0].Secs, 200);
  EXPECT_EQ(shares.stats[0].Branch, "feature");
  EXPECT_EQ(shares.stats[1].Name, "Other");
  EXPECT_EQ(shares.stats[1].Secs, 200);
  EXPECT_EQ(shares.unattributed, 100);
}

TEST(Projects, OverlapIsWholeSeconds) {
  Span s = span(0, 0, "A");
  s.End = T0 + milliseconds(1900);
  EXPECT_EQ(overlapSecs(T0, kFarFuture, s), 1);
  EXPECT_EQ(overlapSecs(T0 + seconds(5), kFarFuture, s), 0);
}

}  // namespace
}  // namespace cli::store
