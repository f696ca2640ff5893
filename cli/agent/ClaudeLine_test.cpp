#include "cli/agent/ClaudeLine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli::agent {
namespace {

// What a line yields: "" for a prompt, the path for an edit.
std::vector<std::string> entities(const std::string& line, bool subagent = false,
                                  bool* parsed = nullptr) {
  ClaudeLineReader reader;
  std::vector<store::Event> out;
  bool ok = reader.readUnpadded(line, {"file-session", subagent}, &out);
  if (parsed) *parsed = ok;
  std::vector<std::string> r;
  for (const auto& e : out) r.push_back(e.Entity);
  return r;
}

const std::string kHead =
    R"("timestamp":"2026-12-16T09:29:03.305Z","cwd":"/p","gitBranch":"main","sessionId":"s1")";

std::string userLine(const std::string& rest) {
  return R"({"type":"user",)" + kHead + "," + rest + "}";
}

TEST(ClaudeLine, BaseEventCarriesTheLineFields) {
  ClaudeLineReader reader;
  std::vector<store::Event> out;
  ASSERT_TRUE(reader.readUnpadded(
      userLine(R"("message":{"role":"user","content":"fix the build"})"), {"f", false}, &out));
  ASSERT_EQ(out.size(), 1u);
  const auto& e = out[0];
  EXPECT_DOUBLE_EQ(e.TS, 1797413343.305);
  EXPECT_EQ(e.Tool, "claude");
  EXPECT_EQ(e.App, "Claude Code");
  EXPECT_EQ(e.Entity, "");
  EXPECT_EQ(e.Dir, "/p");
  EXPECT_EQ(e.Branch, "main");
  EXPECT_EQ(e.Source, "claude-transcript");
  EXPECT_EQ(e.Session, "s1");
}

TEST(ClaudeLine, SessionFallsBackToTheFileName) {
  ClaudeLineReader reader;
  std::vector<store::Event> out;
  ASSERT_TRUE(reader.readUnpadded(
      R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","message":{"role":"user","content":"hi"}})",
      {"file-session", false}, &out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].Session, "file-session");
}

struct Case {
  const char* name;
  std::string line;
  std::vector<std::string> want;
  bool subagent = false;
};

TEST(ClaudeLine, WhatEachLineYields) {
  const std::string tool =
      R"("message":{"role":"user","content":[{"type":"tool_result","content":"ok"}]})";
  const std::vector<Case> cases = {
      {"typed prompt", userLine(R"("message":{"role":"user","content":"hello"})"), {""}},
      {"prompt as text part",
       userLine(R"("message":{"role":"user","content":[{"type":"text","text":"go"}]})"),
       {""}},
      {"blank prompt", userLine(R"("message":{"role":"user","content":"  \n "})"), {}},
      {"blank text part",
       userLine(R"("message":{"role":"user","content":[{"type":"text","text":" "}]})"),
       {}},
      {"empty content", userLine(R"("message":{"role":"user","content":[]})"), {}},
      {"tool result is no prompt", userLine(tool), {}},
      {"assistant role", userLine(R"("message":{"role":"assistant","content":"hi"})"), {}},
      {"image then text",
       userLine(
           R"("message":{"role":"user","content":[{"type":"image","source":{}},{"type":"text","text":"look"}]})"),
       {""}},
      {"image then blank text",
       userLine(
           R"("message":{"role":"user","content":[{"type":"image"},{"type":"text","text":""}]})"),
       {}},
      {"text second after a tool result",
       userLine(
           R"("message":{"role":"user","content":[{"type":"tool_result"},{"type":"text","text":"x"}]})"),
       {}},
      {"sidechain prompt",
       userLine(R"("isSidechain":true,"message":{"role":"user","content":"Warmup"})"),
       {}},
      {"skill expansion",
       userLine(
           R"("isMeta":true,"message":{"role":"user","content":[{"type":"text","text":"Base directory"}]})"),
       {}},
      {"compact summary",
       userLine(
           R"("isCompactSummary":true,"message":{"role":"user","content":"This session is being continued"})"),
       {}},
      {"system prompt source",
       userLine(R"("promptSource":"system","message":{"role":"user","content":"anything"})"),
       {}},
      {"sdk prompt source",
       userLine(R"("promptSource":"sdk","message":{"role":"user","content":"typed"})"),
       {""}},
      {"command name",
       userLine(R"("message":{"role":"user","content":"<command-name>/compact</command-name>"})"),
       {}},
      {"command message",
       userLine(R"("message":{"role":"user","content":"<command-message>x</command-message>"})"),
       {}},
      {"command stdout",
       userLine(
           R"("message":{"role":"user","content":"<local-command-stdout>done</local-command-stdout>"})"),
       {}},
      {"command caveat",
       userLine(
           R"("message":{"role":"user","content":"<local-command-caveat>Caveat</local-command-caveat>"})"),
       {}},
      {"task notification",
       userLine(
           R"("message":{"role":"user","content":"<task-notification>\n<task-id>1</task-id>"})"),
       {}},
      {"interruption",
       userLine(
           R"("message":{"role":"user","content":[{"type":"text","text":"[Request interrupted by user for tool use]"}]})"),
       {}},
      {"write result",
       userLine(R"("toolUseResult":{"type":"create","filePath":"/p/a.py"},)" + tool),
       {"/p/a.py"}},
      {"read result",
       userLine(R"("toolUseResult":{"type":"text","file":{"filePath":"/p/b.py","content":"x"}},)" +
                tool),
       {"/p/b.py"}},
      {"filePath wins over file",
       userLine(R"("toolUseResult":{"file":{"filePath":"/p/b"},"filePath":"/p/a"},)" + tool),
       {"/p/a"}},
      {"sidechain edit kept",
       userLine(R"("isSidechain":true,"toolUseResult":{"filePath":"/p/c"},)" + tool),
       {"/p/c"}},
      {"string result", userLine(R"("toolUseResult":"Error: File does not exist.",)" + tool), {}},
      {"result without path",
       userLine(R"("toolUseResult":{"stdout":"","filePath":""},)" + tool),
       {}},
      {"edit on another line type",
       R"({"type":"progress",)" + kHead + R"(,"toolUseResult":{"filePath":"/p/d"}})",
       {"/p/d"}},
      {"sub-agent tool calls",
       R"({"type":"assistant",)" + kHead +
           R"(,"isSidechain":true,"message":{"role":"assistant","content":[{"type":"text","text":"ok"},{"type":"tool_use","name":"Write","input":{"file_path":"/p/N.md","content":"x"}},{"type":"tool_use","name":"Read","input":{"file_path":"/p/r"}},{"type":"tool_use","input":{"notebook_path":"/p/n.ipynb"},"name":"NotebookEdit"},{"type":"tool_use","name":"MultiEdit","input":{"file_path":"/p/m"}},{"type":"tool_use","name":"Edit","input":{}}]}})",
       {"/p/N.md", "/p/n.ipynb", "/p/m"},
       true},
      {"tool calls of a session transcript",
       R"({"type":"assistant",)" + kHead +
           R"(,"message":{"role":"assistant","content":[{"type":"tool_use","name":"Write","input":{"file_path":"/p/N.md"}}]}})",
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entities(c.line, c.subagent), c.want) << c.name;
  }
}

TEST(ClaudeLine, MalformedLinesAreSkipped) {
  const std::vector<std::string> bad = {
      "",
      "   ",
      "not json",
      "[1,2]",
      "\"text\"",
      R"({"type":"user","message":{"role":"user","content":"no time"}})",
      R"({"type":"user","timestamp":"yesterday","message":{"role":"user","content":"x"}})",
      R"({"type":"user","timestamp":"2026-13-01T00:00:00Z","message":{"role":"user","content":"x"}})",
      R"({"type":"user","timestamp":"2026-01-01 00:00:00","message":{"role":"user","content":"x"}})",
      R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","cwd":5,"message":{"role":"user","content":"x"}})",
      R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","isSidechain":"no","message":{"role":"user","content":"x"}})",
      R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","message":{"role":"user","content":"x"}} trailing)",
      R"({"type":"user","timestamp":"2026-01-01T00:00:00Z","message":{"role":"user","content":"x")",
      std::string("{\"type\":\"user\",\0\xff\xfe}", 19),
  };
  for (const auto& line : bad) {
    bool parsed = true;
    EXPECT_TRUE(entities(line, false, &parsed).empty()) << line;
    EXPECT_FALSE(parsed) << line;
  }
}

TEST(ClaudeLine, Rfc3339Forms) {
  struct {
    const char* text;
    double want;
  } ok[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-16T09:29:03.257Z", 1797413343.257},
      {"2026-12-16T11:29:03+02:00", 1797413343},
      {"2026-12-16T04:29:03.5-05:00", 1797413343.5},
      {"2024-02-29T00:00:00z", 1709164800},
  };
  for (const auto& c : ok) {
    double got = -1;
    ASSERT_TRUE(parseRfc3339(c.text, &got)) << c.text;
    EXPECT_NEAR(got, c.want, 1e-6) << c.text;
  }
  for (const char* bad :
       {"", "2026-12-16", "2026-12-16T09:29:03", "2026-12-16T09:29:03.Z", "2025-02-29T00:00:00Z",
        "2026-12-16T24:00:00Z", "2026-12-16T09:29:03+0200", "2026-12-16T09:29:03Zjunk"}) {
    double got;
    EXPECT_FALSE(parseRfc3339(bad, &got)) << bad;
  }
}

}  // namespace
}  // namespace cli::agent
