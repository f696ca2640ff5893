// The rules the clients rely on when they mark rows: which rows are refused
// and why.

#include "server/Heartbeats.hpp"

#include <gtest/gtest.h>

#include "server/testing/HeartbeatRow.hpp"

namespace server {
namespace {

using json = nlohmann::json;
using servertest::heartbeatRow;

TEST(Heartbeats, RejectReasons) {
  struct Case {
    const char* name;
    json value;
    std::string reason;
  };
  json noBranch = heartbeatRow(1);
  noBranch.erase("branch");
  json emptyEntity = heartbeatRow(1);
  emptyEntity["entity"] = "";
  json nullEntity = heartbeatRow(1);
  nullEntity["entity"] = nullptr;
  json negative = heartbeatRow(1);
  negative["duration_ms"] = -1;
  json textId = heartbeatRow(1);
  textId["id"] = "1";
  const Case cases[] = {
      {"fine", heartbeatRow(1), ""},
      {"zero duration is fine",
       [] {
         json r = heartbeatRow(1);
         r["duration_ms"] = 0;
         return r;
       }(),
       ""},
      {"missing key", noBranch, "missing key branch"},
      {"empty entity", emptyEntity, "missing entity"},
      {"null entity", nullEntity, "missing entity"},
      {"negative duration", negative, "negative duration_ms"},
      {"id not an integer", textId, "id is not an integer"},
      {"not an object", json::array(), "not an object"},
  };
  for (const Case& c : cases) EXPECT_EQ(rejectReason(c.value), c.reason) << c.name;
}

// The server reads uploads with simdjson; it must sort every row as the
// nlohmann reading of the same body does.
TEST(Heartbeats, FastReadingAgreesWithNlohmann) {
  json full = heartbeatRow(7);
  std::string fine = full.dump();
  std::string noTool = fine;
  noTool.replace(noTool.find("\"tool\""), 6, "\"tol\"");
  const std::string rows[] = {
      fine,
      noTool,
      R"({"id": 1, "id": "x"})",  // a repeated key keeps its last value
      R"("text")",
      R"([1])",
      R"(null)",
  };
  // The row's other keys, to follow the ones a case sets.
  json others = heartbeatRow(7);
  for (const char* k : {"id", "time", "duration_ms", "counted", "entity", "project"})
    others.erase(k);
  const std::string rest = others.dump().substr(1);
  const std::string variants[] = {
      R"({"id": -0, "time": 1, "duration_ms": 0, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 18446744073709551615, "time": 1, "duration_ms": 5, "counted": false, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 1.5, "time": 1, "duration_ms": 5, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 2, "time": 1, "duration_ms": -3, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 2, "time": 1, "duration_ms": 9223372036854775808, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 2, "time": 1, "duration_ms": 2.0, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 2, "time": "1", "duration_ms": 2, "counted": true, "entity": "e", "project": "p",)" +
          rest,
      R"({"id": 3, "time": 17e8, "duration_ms": 2, "counted": 1, "entity": "\u00e9", "project": null,)" +
          rest,
      R"({"id": 4, "time": 1, "duration_ms": 2, "counted": true, "entity": "", "project": "p",)" +
          rest,
      R"({"id": 5, "time": 1, "duration_ms": 2, "counted": true, "entity": 5, "project": 5,)" +
          rest,
  };
  std::vector<std::string> bodies;
  for (const auto& r : rows) bodies.push_back("[" + r + "]");
  for (const auto& r : variants) bodies.push_back("[" + r + "," + fine + "]");
  bodies.push_back("\xEF\xBB\xBF[" + fine + "]");                // byte-order mark
  bodies.push_back("[" + fine + ", 100000000000000000000000]");  // beyond 64 bits
  for (const std::string& body : bodies) {
    json parsed = json::parse(body, nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << body;
    Batch want, got;
    for (const auto& r : parsed) checkRow(r, &want);
    ASSERT_EQ(readBatch(body, 500, &got), BatchShape::ok) << body;
    ASSERT_EQ(got.rows.size(), want.rows.size()) << body;
    for (size_t i = 0; i < got.rows.size(); ++i) {
      const Heartbeat &g = got.rows[i], &w = want.rows[i];
      EXPECT_EQ(std::tie(g.id, g.time, g.durationMs, g.counted, g.agentActive, g.project, g.site,
                         g.tool, g.entity, g.branch),
                std::tie(w.id, w.time, w.durationMs, w.counted, w.agentActive, w.project, w.site,
                         w.tool, w.entity, w.branch))
          << body;
      EXPECT_EQ(json::parse(g.body), json::parse(w.body)) << body;
    }
    ASSERT_EQ(got.rejected.size(), want.rejected.size()) << body;
    for (size_t i = 0; i < got.rejected.size(); ++i) {
      EXPECT_EQ(got.rejected[i].id, want.rejected[i].id) << body;
      EXPECT_EQ(got.rejected[i].reason, want.rejected[i].reason) << body;
    }
  }
  Batch unused;
  EXPECT_EQ(readBatch("[]", 500, &unused), BatchShape::empty);
  EXPECT_EQ(readBatch("{}", 500, &unused), BatchShape::notArray);
  EXPECT_EQ(readBatch("[1,", 500, &unused), BatchShape::notArray);
  EXPECT_EQ(readBatch("[1,2,3]", 2, &unused), BatchShape::tooLarge);
}

}  // namespace
}  // namespace server
