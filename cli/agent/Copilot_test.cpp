#include "cli/agent/Copilot.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/agent/CopilotHook.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

const std::string kSession = "8c9974a2-ae3d-4b62-91f5-c48e372b4957";
const std::string kFixtures = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/copilot/";
const std::string kEvents = kFixtures + "session-state/" + kSession + "/events.jsonl";

std::vector<store::Event> readFrom(const std::string& path, int64_t offset) {
  std::vector<store::Event> events;
  auto reader = copilotReaderFor(path, offset);
  int64_t end = 0;
  EXPECT_TRUE(readJsonLines(
      path, offset,
      [&](std::string_view line, size_t capacity, int64_t) {
        EXPECT_TRUE(reader->read(line, capacity, &events)) << line;
        return true;
      },
      &end, nullptr));
  return events;
}

// The recorded session: a typed prompt, hello.py created and edited, a
// sub-agent (its prompt is not the user's) writing NOTES.md, a shell command,
// then resumed with a second prompt and one more edit. Each event takes the
// time the hook saw for it, so that hook and file give the same row.
TEST(Copilot, RecordedSessionYieldsWhatReallyHappened) {
  const std::string p = "/home/dev/src/demo-proj/";
  struct Want {
    double ts;
    std::string entity;
  } want[] = {
      {1798930852.934, ""},              // SCENARIO:main
      {1798930853.499, p + "hello.py"},  // create
      {1798930854.050, p + "hello.py"},  // edit
      {1798930855.113, p + "NOTES.md"},  // the sub-agent's create
      {1798930857.159, ""},              // SCENARIO:second, after the resume
      {1798930857.717, p + "hello.py"},  // edit
  };
  std::vector<store::Event> events = readFrom(kEvents, 0);
  ASSERT_EQ(events.size(), std::size(want));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_NEAR(events[i].TS, want[i].ts, 1e-6) << i;
    EXPECT_EQ(events[i].Entity, want[i].entity) << i;
    EXPECT_EQ(events[i].Session, kSession) << i;
    EXPECT_EQ(events[i].Dir, "/home/dev/src/demo-proj") << i;
    EXPECT_EQ(events[i].Branch, "feature/cop") << i;
    EXPECT_EQ(events[i].Tool, "copilot") << i;
  }

  // The hooks' payloads (the user-level ones; the repository's are the same)
  // stand for the same events.
  std::string log;
  ASSERT_TRUE(common::readFile(kFixtures + "hooks.jsonl", &log, nullptr));
  std::vector<store::Event> hooked;
  size_t start = 0;
  for (size_t lf; (lf = log.find('\n', start)) != std::string::npos; start = lf + 1) {
    std::string_view line(log.data() + start, lf - start);
    if (line.find("\"copilot-user\"") == std::string_view::npos) continue;
    // The payload as the hook got it, kept as JSON in the log.
    std::string payload = nlohmann::json::parse(line)["stdin"].dump();
    CopilotHookEvent e;
    ASSERT_TRUE(parseCopilotHook(payload, &e)) << payload;
    if (e.recorded) hooked.push_back(e.event);
  }
  ASSERT_EQ(hooked.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(static_cast<int64_t>(hooked[i].TS), static_cast<int64_t>(events[i].TS)) << i;
    EXPECT_EQ(hooked[i].Entity, events[i].Entity) << i;
    EXPECT_EQ(hooked[i].Session, events[i].Session) << i;
    EXPECT_EQ(hooked[i].Dir, events[i].Dir) << i;
    EXPECT_EQ(hooked[i].Source, events[i].Source) << i;
  }
}

TEST(Copilot, ReadFromTheMiddleKnowsTheSessionsFolderAndBranch) {
  std::string text;
  ASSERT_TRUE(common::readFile(kEvents, &text, nullptr));
  int64_t resumed = static_cast<int64_t>(text.find("{\"type\":\"session.shutdown\""));
  ASSERT_GT(resumed, 0);
  std::vector<store::Event> events = readFrom(kEvents, resumed);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Dir, "/home/dev/src/demo-proj");
  EXPECT_EQ(events[0].Branch, "feature/cop");
}

// Lines that look like a prompt or an edit and are none; each a line of its own.
TEST(Copilot, WhatIsNotAPromptOrAFile) {
  const std::string ts = R"("timestamp":"2027-01-02T23:00:53.105Z")";
  struct Case {
    const char* what;
    std::string line;
    size_t events;
    bool wellFormed = true;
  } cases[] = {
      {"typed prompt", R"({"type":"user.message","data":{"content":"go"},)" + ts + "}", 1},
      {"a sub-agent's delegated prompt",
       R"({"type":"user.message","data":{"content":"go","source":"agent-1"},"agentId":"a1",)" + ts +
           "}",
       0},
      {"a prompt from a source",
       R"({"type":"user.message","data":{"content":"go","source":"x"},)" + ts + "}", 0},
      {"a sub-agent's line",
       R"({"type":"user.message","data":{"content":"go"},"agentId":"a1",)" + ts + "}", 0},
      {"a blank prompt", R"({"type":"user.message","data":{"content":"  \n"},)" + ts + "}", 0},
      {"a file written",
       R"({"type":"tool.execution_complete","data":{"success":true,"fileEdits":[{"path":"/p/a.py"}]},)" +
           ts + "}",
       1},
      {"a failed tool",
       R"({"type":"tool.execution_complete","data":{"success":false,"fileEdits":[{"path":"/p/a.py"}]},)" +
           ts + "}",
       0},
      {"a tool without files",
       R"({"type":"tool.execution_complete","data":{"success":true,"fileEdits":null},)" + ts + "}",
       0},
      {"a relative path",
       R"({"type":"tool.execution_complete","data":{"success":true,"fileEdits":[{"path":"a.py"}]},)" +
           ts + "}",
       0},
      {"an assistant message", R"({"type":"assistant.message","data":{"content":"hi"},)" + ts + "}",
       0},
      {"a blank line", "   ", 0},
      {"not JSON", "{\"type\":\"user.message\",", 0, false},
      {"a prompt without a time", R"({"type":"user.message","data":{"content":"go"}})", 0, false},
  };
  for (const auto& c : cases) {
    CopilotLineReader reader("s");
    std::vector<store::Event> out;
    EXPECT_EQ(reader.readUnpadded(c.line, &out), c.wellFormed) << c.what;
    EXPECT_EQ(out.size(), c.events) << c.what;
  }
}

}  // namespace
}  // namespace cli::agent
