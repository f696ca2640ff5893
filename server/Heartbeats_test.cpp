// The rules the clients rely on when they mark rows: which rows are refused
// and why.

#include "server/Heartbeats.hpp"

#include <gtest/gtest.h>

#include "server/UploadText.hpp"
#include "server/testing/HeartbeatRow.hpp"

namespace server {
namespace {

using json = nlohmann::json;
using vanto::testing::heartbeatRow;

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

// `row` with the value of `key` written as `raw`, which may be anything but JSON.
std::string withRaw(json row, const char* key, const std::string& raw) {
  row[key] = "@value@";
  std::string text = row.dump();
  return text.replace(text.find("\"@value@\""), 9, raw);
}

std::string nested(size_t levels, const std::string& inside = "1") {
  return std::string(levels, '[') + inside + std::string(levels, ']');
}

// Each bad row is refused alone, with its id where it has a usable one and a
// reason, while the good rows around it are read: on the fast reading and on
// the row-by-row one that takes bodies the fast parser refuses.
TEST(Heartbeats, RowsBeyondWhatTheProgramsSendAreRefusedAlone) {
  json good = heartbeatRow(1);
  good["title"] = "x\"], [{\\";  // brackets and escapes inside a text do not split rows
  json other = heartbeatRow(2);
  other["project"] = "\u00e9t\u00e9";
  const std::string before = good.dump(), after = other.dump();
  const int64_t kBad = 10;
  const json bad = heartbeatRow(kBad);
  struct Case {
    const char* name;
    std::string row;
    std::optional<int64_t> id;  // of the refusal
    std::string reason;         // "" when the row is read
  };
  const Case cases[] = {
      {"duration of int64's top", withRaw(bad, "duration_ms", "9223372036854775807"), kBad,
       "duration_ms longer than a week"},
      {"duration beyond int64", withRaw(bad, "duration_ms", "18446744073709551615"), kBad,
       "duration_ms longer than a week"},
      {"a week is fine", withRaw(bad, "duration_ms", std::to_string(kMaxDurationMs)), kBad, ""},
      {"a week and a millisecond", withRaw(bad, "duration_ms", std::to_string(kMaxDurationMs + 1)),
       kBad, "duration_ms longer than a week"},
      {"id that would wrap to -1", withRaw(bad, "id", "18446744073709551615"), std::nullopt,
       "id out of range"},
      {"id 0", withRaw(bad, "id", "0"), 0, "id out of range"},
      {"negative id", withRaw(bad, "id", "-1"), -1, "id out of range"},
      {"largest id", withRaw(bad, "id", "9223372036854775807"), INT64_MAX, ""},
      {"time before 1970", withRaw(bad, "time", "-1.0"), kBad, "time out of range"},
      {"time past year 9999", withRaw(bad, "time", "1e300"), kBad, "time out of range"},
      {"NUL in a title", withRaw(bad, "title", R"("a\u0000b")"), kBad,
       "title holds a NUL character"},
      {"NUL in an entity", withRaw(bad, "entity", R"("\u0000")"), kBad,
       "entity holds a NUL character"},
      {"a title of 64 KiB", withRaw(bad, "title", json(std::string(kMaxTextBytes, 'x')).dump()),
       kBad, ""},
      {"a site_url a byte longer",
       withRaw(bad, "site_url", json(std::string(kMaxTextBytes + 1, 'x')).dump()), kBad,
       "site_url longer than 65536 bytes"},
      {"a title that is not UTF-8", withRaw(bad, "title", "\"caf\xE9\""), kBad,
       "title is not valid UTF-8"},
      {"a surrogate written in UTF-8", withRaw(bad, "branch", "\"\xED\xA0\x80\""), kBad,
       "branch is not valid UTF-8"},
      {"a key that is not UTF-8", "{\"\xFF\": 1, " + bad.dump().substr(1), kBad,
       "a key is not valid UTF-8"},
      {"a title nested 100,000 deep", withRaw(bad, "title", nested(100000)), kBad,
       "nested deeper than 16 levels"},
      {"a title nested as deep as allowed", withRaw(bad, "title", nested(kMaxNesting - 2)), kBad,
       ""},
      {"a title one level deeper", withRaw(bad, "title", nested(kMaxNesting - 1)), kBad,
       "nested deeper than 16 levels"},
      {"a row that is all nesting", nested(100000), std::nullopt, "nested deeper than 16 levels"},
  };
  // A byte-order mark sends a body the fast way refuses down the slower one.
  for (const char* bom : {"", "\xEF\xBB\xBF"})
    for (const Case& c : cases) {
      Batch batch;
      ASSERT_EQ(readBatch(bom + ("[" + before + "," + c.row + "," + after + "]"), 500, &batch),
                BatchShape::ok)
          << c.name;
      std::vector<int64_t> read;
      for (const Heartbeat& h : batch.rows) read.push_back(h.id);
      if (c.reason.empty()) {
        EXPECT_EQ(read, (std::vector<int64_t>{1, *c.id, 2})) << c.name;
        EXPECT_TRUE(batch.rejected.empty()) << c.name << ": " << batch.rejected[0].reason;
        continue;
      }
      EXPECT_EQ(read, (std::vector<int64_t>{1, 2})) << c.name;
      ASSERT_EQ(batch.rejected.size(), 1u) << c.name;
      EXPECT_EQ(batch.rejected[0].id, c.id) << c.name;
      EXPECT_EQ(batch.rejected[0].reason, c.reason) << c.name;
      ASSERT_EQ(batch.rows.size(), 2u) << c.name;
      EXPECT_EQ(json::parse(batch.rows[0].body), good) << c.name;
      EXPECT_EQ(batch.rows[1].project, "\u00e9t\u00e9") << c.name;
    }
}

// Only a body that is no array at all is refused whole, whatever it holds.
TEST(Heartbeats, BodiesThatAreNoArrayAreRefusedWhole) {
  const std::string fine = heartbeatRow(1).dump();
  const std::string bodies[] = {
      "",
      "\xFF[" + fine + "]",
      "[" + fine + ",]",
      "[," + fine + "]",
      "[" + fine + "}",
      "[" + fine + "] x",
      "[" + fine,
      "[" + fine + ", {\"id\": 1]",
      "[" + fine + ", \"\xFF]",
      std::string(5000000, '['),
      "{\"rows\": " + nested(100000) + "}",
  };
  for (const std::string& body : bodies) {
    Batch batch;
    EXPECT_EQ(readBatch(body, 500, &batch), BatchShape::notArray) << body.substr(0, 80);
  }
}

}  // namespace
}  // namespace server
