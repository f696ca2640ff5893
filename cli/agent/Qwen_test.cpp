#include "cli/agent/Qwen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "";
}

const std::string kSession = "e00b5323-e9ac-4a45-bfc1-0173720603d3";
const std::string kProject =
    std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/qwen/projects/-home-dev-src-demo-proj/";

std::vector<store::Event> readAll(const std::string& path) {
  QwenLineReader reader(path.find("/subagents/") != std::string::npos);
  std::vector<store::Event> events;
  int64_t end = 0;
  EXPECT_TRUE(readJsonLines(
      path, 0,
      [&](std::string_view line, size_t capacity, int64_t) {
        EXPECT_TRUE(reader.read(line, capacity, &events)) << line;
        return true;
      },
      &end, nullptr));
  return events;
}

// The recorded session: a typed prompt, hello.py written and edited, a
// background sub-agent writing NOTES.md (its prompt and the task notification
// Qwen wrote are not the user's), a shell command; resumed, a second prompt
// behind Qwen's <system-reminder>, and an edit that failed.
TEST(Qwen, RecordedSessionYieldsWhatReallyHappened) {
  std::vector<std::string> files = QwenSessionFiles(kProject + "chats/" + kSession + ".jsonl");
  ASSERT_EQ(files.size(), 2u);
  std::vector<store::Event> events = readAll(files[0]);
  std::vector<store::Event> sub = readAll(files[1]);
  events.insert(events.end(), sub.begin(), sub.end());
  const std::string p = "/home/dev/src/demo-proj/";
  struct Want {
    double ts;
    std::string entity;
  } want[] = {
      {1798930861.077, ""},              // SCENARIO:main
      {1798930861.464, p + "hello.py"},  // write_file
      {1798930861.761, p + "hello.py"},  // edit
      {1798930865.240, ""},              // SCENARIO:second
      {1798930862.409, p + "NOTES.md"},  // the sub-agent's write_file
  };
  ASSERT_EQ(events.size(), std::size(want));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_NEAR(events[i].TS, want[i].ts, 1e-6) << i;
    EXPECT_EQ(events[i].Entity, want[i].entity) << i;
    EXPECT_EQ(events[i].Session, kSession) << i;
    EXPECT_EQ(events[i].Dir, "/home/dev/src/demo-proj") << i;
    EXPECT_EQ(events[i].Branch, "feature/qwen") << i;
    EXPECT_EQ(events[i].Tool, "qwen") << i;
  }
}

TEST(Qwen, WhatIsNotAPromptOrAFile) {
  const std::string head =
      R"("timestamp":"2027-01-02T23:01:01.077Z","sessionId":"s","cwd":"/p","gitBranch":"b")";
  auto user = [&](const std::string& more, const std::string& parts) {
    return R"({"type":"user",)" + head + more + R"(,"message":{"role":"user","parts":)" + parts +
           "}}";
  };
  auto result = [&](const std::string& name, const std::string& response,
                    const std::string& toolCallResult) {
    return R"({"type":"tool_result",)" + head +
           R"(,"message":{"role":"user","parts":[{"functionResponse":{"id":"c1","name":")" + name +
           R"(","response":)" + response + "}}]}" + toolCallResult + "}";
  };
  const std::string done =
      R"(,"toolCallResult":{"status":"success","resultDisplay":{"filePath":"/p/a.py"}})";
  struct Case {
    const char* what;
    std::string line;
    size_t events;
    bool wellFormed = true;
  } cases[] = {
      {"typed prompt", user(R"(,"provenance":"real_user")", R"([{"text":"go"}])"), 1},
      {"a task notification",
       user(R"(,"provenance":"system","subtype":"notification")",
            R"([{"text":"<task-notification>done</task-notification>"}])"),
       0},
      {"a sub-agent's prompt", user(R"(,"isSidechain":true)", R"([{"text":"go"}])"), 0},
      {"only the resume's reminder",
       user(R"(,"provenance":"real_user")",
            R"([{"text":"<system-reminder>\nx\n</system-reminder>\n\n"}])"),
       0},
      {"a blank prompt", user(R"(,"provenance":"real_user")", R"([{"text":"  "}])"), 0},
      {"a file written", result("write_file", R"({"output":"ok"})", done), 1},
      {"a failed edit",
       result("edit", R"({"error":"not read"})", R"(,"toolCallResult":{"status":"error"})"), 0},
      {"a file read", result("read_file", R"({"output":"text"})", done), 0},
      {"a sub-agent's edit without its call", result("edit", R"({"output":"ok"})", ""), 0},
      {"telemetry", R"({"type":"system","subtype":"ui_telemetry"})", 0},
      {"not JSON", R"({"type":"user",)", 0, false},
      {"a prompt without a time",
       R"({"type":"user","provenance":"real_user","message":{"parts":[{"text":"go"}]}})", 0, false},
  };
  for (const auto& c : cases) {
    QwenLineReader reader;
    std::vector<store::Event> out;
    EXPECT_EQ(reader.readUnpadded(c.line, &out), c.wellFormed) << c.what;
    EXPECT_EQ(out.size(), c.events) << c.what;
  }
}

// A sub-agent's tool results say nothing of success or path: the file is the
// one its call named, and an error in the answer means none was written.
TEST(Qwen, SubAgentsEditIsTheCallItAnswers) {
  const std::string head =
      R"("timestamp":"2027-01-02T23:01:02.409Z","sessionId":"s","cwd":"/p","isSidechain":true)";
  auto call = [&](const char* id, const char* path) {
    return std::string(R"({"type":"assistant",)") + head +
           R"(,"message":{"role":"model","parts":[{"functionCall":{"id":")" + id +
           R"(","name":"write_file","args":{"file_path":")" + path + R"("}}}]}})";
  };
  auto answer = [&](const char* id, const char* response) {
    return std::string(R"({"type":"tool_result",)") + head +
           R"(,"message":{"role":"user","parts":[{"functionResponse":{"id":")" + id +
           R"(","name":"write_file","response":)" + response + "}}]}}";
  };
  QwenLineReader reader(/*subagentFile=*/true);
  std::vector<store::Event> out;
  for (const auto& line :
       {call("c1", "/p/NOTES.md"), call("c2", "/p/BAD.md"), answer("c2", R"({"error":"denied"})"),
        answer("c1", R"({"output":"ok"})")})
    ASSERT_TRUE(reader.readUnpadded(line, &out)) << line;
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Entity, "/p/NOTES.md");
}

TEST(Qwen, FilesOfEveryProjectAndSubAgent) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path());
  EXPECT_TRUE(QwenTranscripts().empty());
  for (const char* f :
       {".qwen/projects/-a/chats/s1.jsonl", ".qwen/projects/-a/subagents/s1/agent-x.jsonl",
        ".qwen/projects/-a/subagents/s1/agent-x.meta.json", ".qwen/projects/-b/chats/s2.jsonl"})
    touch(tmp / f);
  EXPECT_EQ(QwenTranscripts(),
            (std::vector<std::string>{tmp / ".qwen/projects/-a/chats/s1.jsonl",
                                      tmp / ".qwen/projects/-a/subagents/s1/agent-x.jsonl",
                                      tmp / ".qwen/projects/-b/chats/s2.jsonl"}));
}

}  // namespace
}  // namespace cli::agent
