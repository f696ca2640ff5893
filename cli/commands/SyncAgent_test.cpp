// sync-codex and sync-gemini in-process against a temporary home and data
// directory: the backfill over the recorded sessions, their hooks, and what
// bad input leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "cli/commands/Sync.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {
using testing::Outcome;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

const std::string kFixtures = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/";
const std::string kRollouts = ".codex/sessions/2027/01/02/";
const std::string kParent =
    "rollout-2027-01-02T23-00-38-01a2d8a2-352f-7a83-bb00-245e26f71e21.jsonl";
const std::string kChild = "rollout-2027-01-02T23-00-39-01a2d8a2-38cb-78d3-b2d3-a21f08acc9b3.jsonl";

class SyncAgentTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv standalone{"ZARN_VANTO_STANDALONE", "1"};
  ScopedEnv codexHome{"CODEX_HOME", std::nullopt};
  ScopedEnv geminiHome{"GEMINI_CLI_HOME", std::nullopt};
  ScopedEnv copilotHome{"COPILOT_HOME", std::nullopt};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
  ScopedEnv opencode{"OPENCODE_DB", tmp / "no-opencode.db"};

  Outcome run(Args args, const std::string& input = "") {
    return testing::runCommand(DispatchSync, args, input);
  }
  // The recorded sessions, moved from /home/dev to this home, whose project
  // is a git repository on the branch feature/gem.
  void copyFixtures() {
    for (const auto& [from, to] :
         {std::pair{"codex/sessions", ".codex/sessions"}, std::pair{"gemini/tmp", ".gemini/tmp"}}) {
      for (const auto& e : fs::recursive_directory_iterator(kFixtures + from)) {
        if (!e.is_regular_file()) continue;
        std::string text;
        ASSERT_TRUE(common::readFile(e.path().string(), &text, nullptr));
        text = std::regex_replace(text, std::regex("/home/dev"), tmp.path());
        std::string target =
            tmp / (std::string(to) + "/" + fs::relative(e.path(), kFixtures + from).string());
        fs::create_directories(fs::path(target).parent_path());
        std::ofstream(target, std::ios::binary) << text;
      }
    }
    fs::create_directories(tmp / "src/demo-proj/.git");
    std::ofstream(tmp / "src/demo-proj/.git/HEAD") << "ref: refs/heads/feature/gem\n";
  }
  // Rows as "tool|title (home as ~)|project_name|branch".
  std::vector<std::string> rows() {
    common::Db db;
    if (!db.open(tmp / "data/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return {};
    common::Stmt q(db,
                   "SELECT tool, replace(title, ?, '~'), COALESCE(project_name, ''), "
                   "COALESCE(branch, '') FROM heartbeat ORDER BY tool, ts, title");
    q.bind(1, tmp.path());
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW)
      out.push_back(q.text(0) + "|" + q.text(1) + "|" + q.text(2) + "|" + q.text(3));
    return out;
  }
  std::string hook(const std::string& event, const std::string& transcript,
                   const std::string& extra = "") {
    return R"({"session_id":"01a2d8a2-352f-7a83-bb00-245e26f71e21","transcript_path":")" +
           transcript + R"(","hook_event_name":")" + event + "\"" + extra + "}";
  }
};

// The typed prompts and the files, with project and branch (Codex names the
// branch; Gemini's comes from the folder), once: a second run adds nothing.
TEST_F(SyncAgentTest, BackfillOfTheRecordedSessions) {
  copyFixtures();
  Outcome r = run({"sync", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("sync-codex: 2 transcript(s), 6 event(s) found, 5 new\n"
                       "sync-gemini: 2 transcript(s), 6 event(s) found, 5 new\n"),
            std::string::npos)
      << r.err;
  const std::vector<std::string> expected = {
      "codex||demo-proj|feature/demo",
      "codex|~/src/demo-proj/hello.py|demo-proj|feature/demo",
      "codex|~/src/demo-proj/NOTES.md|demo-proj|feature/demo",
      "codex||demo-proj|feature/demo",
      "codex|~/src/demo-proj/hello.py|demo-proj|feature/demo",
      "gemini||demo-proj|feature/gem",
      "gemini|~/src/demo-proj/hello.py|demo-proj|feature/gem",
      "gemini|~/src/demo-proj/NOTES.md|demo-proj|feature/gem",
      "gemini||demo-proj|feature/gem",
      "gemini|~/src/demo-proj/hello.py|demo-proj|feature/gem",
  };
  EXPECT_EQ(rows(), expected);
  r = run({"sync", "-v"});
  EXPECT_NE(r.err.find("sync-codex: 2 transcript(s), 0 event(s) found, 0 new\n"
                       "sync-gemini: 2 transcript(s), 0 event(s) found, 0 new\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(run({"sync-codex", "--all", "-v"}).err,
            "sync-codex: 2 transcript(s), 6 event(s) found, 0 new\n");
  EXPECT_EQ(rows(), expected);
}

// A file with a line that is not JSON: nothing of it is written and its
// offset stays; the other files are read; the run fails naming it.
TEST_F(SyncAgentTest, BadInputWritesNothingOfThatFile) {
  copyFixtures();
  std::string child = tmp / kRollouts + kChild;
  std::string good;
  ASSERT_TRUE(common::readFile(child, &good, nullptr));
  // A line cut short, and the agent went on writing after it.
  std::ofstream(child, std::ios::app) << "{\"timestamp\":\"2027-01-02T23:00:41Z\",\"type\":\"ev\n";
  Outcome r = run({"sync-codex", "-v"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sync-codex: 2 transcript(s), 5 event(s) found, 4 new\nsync-codex: " + child +
                       ": line 20 is not a JSON object\n");
  for (const auto& row : rows()) EXPECT_EQ(row.find("NOTES.md"), std::string::npos) << row;
  std::ofstream(child, std::ios::trunc) << good;  // mended: read whole
  r = run({"sync-codex", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sync-codex: 2 transcript(s), 1 event(s) found, 1 new\n");

  std::string chat = tmp / ".gemini/tmp/demo-proj/chats/session-2027-01-02T23-00-014db0c1.jsonl";
  std::ofstream(chat, std::ios::app) << "not json\n";
  r = run({"sync-gemini"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sync-gemini: " + chat + ": line 45 is not a JSON object\n");
}

// A hook reads its session at most once a minute; the end of a sub-agent
// (its own rollout then) and of the session always.
TEST_F(SyncAgentTest, CodexHooks) {
  copyFixtures();
  std::string parent = tmp / kRollouts + kParent, child = tmp / kRollouts + kChild;
  Outcome r = run({"sync-codex", "--hook", "-v"}, hook("UserPromptSubmit", parent));
  EXPECT_EQ(r.err, "sync-codex: 1 transcript(s), 5 event(s) found, 4 new\n");
  r = run({"sync-codex", "--hook", "-v"}, hook("PostToolUse", parent));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = run({"sync-codex", "--hook", "-v"},
          hook("SubagentStop", parent, R"(,"agent_transcript_path":")" + child + "\""));
  EXPECT_EQ(r.err, "sync-codex: 2 transcript(s), 1 event(s) found, 1 new\n");
  r = run({"sync-codex", "--hook", "-v"}, hook("SessionEnd", parent));
  EXPECT_EQ(r.err, "sync-codex: 1 transcript(s), 0 event(s) found, 0 new\n");
  EXPECT_EQ(rows().size(), 5u);
}

// Inside a sub-agent Gemini CLI names the parent's chat and session: its
// sub-agents' chats are read with it.
TEST_F(SyncAgentTest, GeminiHooks) {
  copyFixtures();
  std::string chat = tmp / ".gemini/tmp/demo-proj/chats/session-2027-01-02T23-00-014db0c1.jsonl";
  std::string payload =
      R"({"session_id":"014db0c1-6f24-4522-88fe-bb033e8d9df6","transcript_path":")" + chat +
      R"(","hook_event_name":"AfterTool"})";
  Outcome r = run({"sync-gemini", "--hook", "-v"}, payload);
  EXPECT_EQ(r.err, "sync-gemini: 2 transcript(s), 6 event(s) found, 5 new\n");
  EXPECT_EQ(run({"sync-gemini", "--hook", "-v"}, payload).err, "");
}

}  // namespace
}  // namespace cli
