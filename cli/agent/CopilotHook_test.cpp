#include "cli/agent/CopilotHook.hpp"

#include <gtest/gtest.h>

namespace cli::agent {
namespace {

// The recorded session's payloads, turned into its events, are in
// Copilot_test.cpp; here, the payloads that stand for no row.
TEST(CopilotHook, PayloadsThatAreNoPromptAndNoFile) {
  const std::string base = R"("sessionId":"s1","timestamp":1798930852934,"cwd":"/p")";
  struct Case {
    const char* what;
    std::string payload;
    bool recorded, prompt = false;
  } cases[] = {
      {"typed prompt", "{" + base + R"(,"prompt":"go"})", true, true},
      {"a sub-agent's prompt",
       "{" + base + R"(,"prompt":"go","agentId":"a1","parentAgentId":"s0"})", false},
      {"a blank prompt", "{" + base + R"(,"prompt":" "})", false},
      {"a file created",
       "{" + base +
           R"(,"toolName":"create","toolArgs":{"path":"/p/a.py"},"toolResult":{"resultType":"success"}})",
       true},
      {"a failed edit",
       "{" + base +
           R"(,"toolName":"edit","toolArgs":{"path":"/p/a.py"},"toolResult":{"resultType":"failure"}})",
       false},
      {"a file viewed",
       "{" + base +
           R"(,"toolName":"view","toolArgs":{"path":"/p/a.py"},"toolResult":{"resultType":"success"}})",
       false},
      {"a tool about to run", "{" + base + R"(,"toolName":"edit","toolArgs":{"path":"/p/a.py"}})",
       false},
      {"the session's start", "{" + base + R"(,"source":"new","initialPrompt":"go"})", false},
      {"no time", R"({"sessionId":"s1","prompt":"go"})", false},
  };
  for (const auto& c : cases) {
    CopilotHookEvent e;
    ASSERT_TRUE(parseCopilotHook(c.payload, &e)) << c.what;
    EXPECT_EQ(e.recorded, c.recorded) << c.what;
    EXPECT_EQ(e.prompt, c.prompt) << c.what;
  }
  CopilotHookEvent e;
  EXPECT_FALSE(parseCopilotHook("[1]", &e));
  EXPECT_FALSE(parseCopilotHook("{\"prompt\":", &e));
}

// Inside a sub-agent the payload's "sessionId" is the sub-agent's; its file
// counts for the session it works for.
TEST(CopilotHook, SubAgentsFileCountsForItsSession) {
  CopilotHookEvent e;
  ASSERT_TRUE(parseCopilotHook(
      R"({"sessionId":"sub","timestamp":1798930855113,"cwd":"/p","toolName":"create",)"
      R"("toolArgs":{"path":"/p/NOTES.md"},"toolResult":{"resultType":"success"},)"
      R"("agentId":"sub","parentAgentId":"main"})",
      &e));
  ASSERT_TRUE(e.recorded);
  EXPECT_EQ(e.event.Session, "main");
  EXPECT_EQ(e.event.Entity, "/p/NOTES.md");
  EXPECT_DOUBLE_EQ(e.event.TS, 1798930855.113);
  EXPECT_EQ(e.event.Dir, "/p");
  EXPECT_EQ(e.event.Branch, "");  // the writer takes the folder's
}

}  // namespace
}  // namespace cli::agent
