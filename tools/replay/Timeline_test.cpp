#include "tools/replay/Timeline.hpp"

#include <gtest/gtest.h>

namespace replay {
namespace {

TEST(Timeline, ReadsStateEventAndStallLines) {
  std::vector<TimelineLine> lines;
  std::string err;
  ASSERT_TRUE(parseTimeline(
      R"({"t": 0, "app": "Terminal", "id": "com.apple.Terminal", "pid": 7, "title": null, "idle": 3, )"
      R"("processes": [{"pid": 9, "exe": "/usr/bin/claude", "cwd": "/src/api"}], "trusted": false}
)"
      R"(
{"t": 2.5, "app": null}
{"t": 4, "event": "session-inactive"}
{"t": 4, "event": "stall", "until": 16}
{"t": 16, "event": "stop"})",
      &lines, &err))
      << err;
  ASSERT_EQ(lines.size(), 5u);
  const StateChange& s = lines[0].state;
  EXPECT_EQ(lines[0].kind, LineKind::state);
  EXPECT_EQ(s.app, std::optional<std::string>("Terminal"));
  EXPECT_EQ(s.pid, std::optional<int32_t>(7));
  ASSERT_TRUE(s.title.has_value());
  EXPECT_FALSE(s.title->has_value());  // null: unreadable
  EXPECT_FALSE(s.bundle.has_value());  // left out: unchanged
  EXPECT_EQ(s.idle, 3);
  ASSERT_EQ(s.processes->size(), 1u);
  EXPECT_EQ((*s.processes)[0].cwd, "/src/api");
  EXPECT_EQ(s.trusted, false);
  EXPECT_EQ(lines[1].lineNumber, 3);
  EXPECT_EQ(lines[1].t, 2.5);
  EXPECT_EQ(lines[2].event, Event::sessionInactive);
  EXPECT_EQ(lines[3].kind, LineKind::stall);
  EXPECT_EQ(lines[3].until, 16);
  EXPECT_EQ(lines[4].event, Event::stop);
}

TEST(Timeline, RejectsBadLinesWithTheirNumber) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"{\"t\": 0}\n{\"t\": 1, \"titel\": \"x\"}", "2: unknown key \"titel\""},
      {"{\"t\": 0", "1: not valid JSON"},
      {"{\"app\": \"x\"}", "1: \"t\" must be a number of seconds, 0 or more"},
      {"{\"t\": -1}", "1: \"t\" must be a number of seconds, 0 or more"},
      {"{\"t\": 4}\n{\"t\": 3}", "2: \"t\" goes back in time"},
      {"{\"t\": 0, \"event\": \"stall\", \"until\": 9}\n{\"t\": 5}", "2: \"t\" goes back in time"},
      {"{\"t\": 0, \"event\": \"nap\"}", "1: unknown event \"nap\""},
      {"{\"t\": 0, \"event\": \"stop\", \"app\": \"x\"}",
       "1: an event line has \"t\" and \"event\" only"},
      {"{\"t\": 5, \"event\": \"stall\", \"until\": 4}",
       "1: a stall line has \"t\", \"event\" and \"until\" (not before t) only"},
      {"{\"t\": 0, \"pid\": 1.5}", "1: \"pid\" must be a 32-bit integer or null"},
      {"{\"t\": 0, \"idle\": null}", "1: \"idle\" must be a number"},
      {"{\"t\": 0, \"processes\": [{\"exe\": \"/x\"}]}",
       "1: each process needs an integer \"pid\""},
      {"[1]", "1: a line must be a JSON object"},
  };
  for (const auto& c : cases) {
    std::vector<TimelineLine> lines;
    std::string err;
    EXPECT_FALSE(parseTimeline(c.text, &lines, &err)) << c.text;
    EXPECT_EQ(err, c.want) << c.text;
  }
}

}  // namespace
}  // namespace replay
