#include "cli/agent/CodexRollout.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

const std::string kTs = R"("timestamp":"2027-01-02T23:00:39.110Z",)";

std::string meta(bool subagent) {
  return R"({"timestamp":"2027-01-02T23:00:38.858Z","type":"session_meta","payload":{"session_id":"parent","id":")" +
         std::string(subagent ? "child" : "parent") + R"(","cwd":"/w",)" +
         (subagent ? R"("parent_thread_id":"parent","thread_source":"subagent",)"
                   : R"("thread_source":"user",)") +
         R"("git":{"branch":"feature/x"}}})"
         "\n";
}

// A user message whose one part is `text` of `kind` with `provenance`.
std::string userMessage(const std::string& text, const std::string& kind,
                        const std::string& provenance, const std::string& role = "user") {
  return "{" + kTs + R"("type":"response_item","payload":{"type":"message","role":")" + role +
         R"(","content":[{"type":"input_text","text":")" + text +
         R"("}],"internal_chat_message_metadata_passthrough":{"content_item_kinds":[")" + kind +
         R"("],"content_item_metadata":[{"provenance":{"type":")" + provenance +
         R"("}}]}}})"
         "\n";
}

std::string fileChange(const std::string& changes, const std::string& status) {
  return "{" + kTs +
         R"("type":"event_msg","payload":{"type":"item_completed","item":{"type":"FileChange","id":"c","changes":)" +
         changes + R"(,"status":")" + status +
         R"("}}})"
         "\n";
}

struct Read {
  std::vector<std::string> rows;  // "entity|session|dir|branch"
  int64_t offset = -1;
  bool ok = false, malformed = false;
  std::string err;
};

Read read(const std::string& path, int64_t offset = 0) {
  Read r;
  std::vector<store::Event> events;
  int64_t badLine = 0;
  r.ok = ReadCodexRollout(path, offset, &events, &r.offset, &badLine, &r.err);
  r.malformed = badLine > 0;
  for (const auto& e : events)
    r.rows.push_back(e.Entity + "|" + e.Session + "|" + e.Dir + "|" + e.Branch);
  return r;
}

class CodexRolloutTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string path = tmp / "rollout-2027-01-02T23-00-38-parent.jsonl";
  void write(const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
  }
  void append(const std::string& data) {
    std::ofstream(path, std::ios::binary | std::ios::app) << data;
  }
};

// Codex writes user messages that nobody typed: only the user's own text of
// kind user.text counts, and in a sub-agent's rollout not even that.
TEST_F(CodexRolloutTest, OnlyTypedPromptsCount) {
  struct Case {
    const char* name;
    bool subagent;
    std::string line;
    size_t prompts;
  } cases[] = {
      {"typed", false, userMessage("fix it", "user.text", "user"), 1},
      {"environment context", false,
       userMessage("<environment_context>x</environment_context>",
                   "environments.environment_context", "harness"),
       0},
      {"sub-agent notification", false,
       userMessage("<subagent_notification>x</subagent_notification>",
                   "multi_agent.subagent_notification", "tool"),
       0},
      {"developer instructions", false, userMessage("rules", "user.text", "user", "developer"), 0},
      {"blank text", false, userMessage("  ", "user.text", "user"), 0},
      {"delegated to a sub-agent", true, userMessage("write notes", "user.text", "user"), 0},
      {"no metadata at all", false,
       "{" + kTs +
           R"("type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"x"}]}})"
           "\n",
       0},
  };
  for (const auto& c : cases) {
    write(meta(c.subagent) + c.line);
    Read r = read(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.rows.size(), c.prompts) << c.name;
    if (c.prompts) EXPECT_EQ(r.rows[0], "|parent|/w|feature/x") << c.name;
  }
}

TEST_F(CodexRolloutTest, FilesFromCompletedChangesOnly) {
  write(
      meta(true) +
      fileChange(R"({"/w/a.py":{"type":"add"},"/w/b.py":{"type":"update","move_path":"/w/c.py"}})",
                 "completed") +
      fileChange(R"({"/w/failed.py":{"type":"update"}})", "failed") +
      fileChange(R"({"relative.py":{"type":"add"}})", "completed") +
      // The patch call names paths relative to the folder: never taken.
      "{" + kTs +
      R"("type":"response_item","payload":{"type":"custom_tool_call","name":"apply_patch","input":"*** Add File: x.py"}})"
      "\n");
  Read r = read(path);
  // A sub-agent's edits are its parent session's.
  EXPECT_EQ(r.rows,
            (std::vector<std::string>{"/w/a.py|parent|/w|feature/x", "/w/b.py|parent|/w|feature/x",
                                      "/w/c.py|parent|/w|feature/x"}));
}

TEST_F(CodexRolloutTest, PartialLineWaitsAndAResumeKeepsTheThread) {
  std::string change = fileChange(R"({"/w/a.py":{"type":"add"}})", "completed");
  write(meta(true) + change.substr(0, 20));
  Read first = read(path);
  EXPECT_TRUE(first.rows.empty());
  EXPECT_EQ(first.offset, static_cast<int64_t>(meta(true).size()));
  append(change.substr(20) + userMessage("delegated", "user.text", "user"));
  // Read from the offset, the thread is still known as a sub-agent's.
  Read second = read(path, first.offset);
  EXPECT_EQ(second.rows, (std::vector<std::string>{"/w/a.py|parent|/w|feature/x"}));
  EXPECT_EQ(second.offset, static_cast<int64_t>(fs::file_size(path)));
  EXPECT_TRUE(read(path, second.offset).rows.empty());
}

TEST_F(CodexRolloutTest, ALineThatIsNotJsonFailsTheFile) {
  for (const std::string bad : {"not json\n", "{\"type\":\n", "[1,2]\n"}) {
    write(meta(false) + userMessage("typed", "user.text", "user") + bad);
    Read r = read(path);
    EXPECT_TRUE(r.ok) << bad;
    EXPECT_TRUE(r.malformed) << bad;
    EXPECT_TRUE(r.rows.empty()) << bad;
    EXPECT_EQ(r.offset, 0) << bad;
  }
}

// The recorded thread and its sub-agent: the two typed prompts (the second
// after the resume), hello.py written and edited twice, NOTES.md.
TEST(CodexRecorded, TypedPromptsAndChangedFiles) {
  TempDir tmp;
  ScopedEnv home("CODEX_HOME", tmp.path());
  fs::copy(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/codex/sessions",
           tmp / "sessions", fs::copy_options::recursive);
  std::vector<std::string> rows;
  for (const auto& path : CodexRollouts()) {
    Read r = read(path);
    ASSERT_TRUE(r.ok) << path;
    rows.insert(rows.end(), r.rows.begin(), r.rows.end());
  }
  std::sort(rows.begin(), rows.end());
  const std::string s =
      "|01a2d8a2-352f-7a83-bb00-245e26f71e21|/home/dev/src/demo-proj|feature/demo";
  EXPECT_EQ(rows, (std::vector<std::string>{"/home/dev/src/demo-proj/NOTES.md" + s,
                                            "/home/dev/src/demo-proj/hello.py" + s,
                                            "/home/dev/src/demo-proj/hello.py" + s,
                                            "/home/dev/src/demo-proj/hello.py" + s, s, s}));
}

}  // namespace
}  // namespace cli::agent
