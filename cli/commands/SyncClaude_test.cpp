// `sync-claude` and `sync` run in-process against a temporary home and data
// directory; hook mode with a real standard input is in tests/cli_agent_test.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/commands/Sync.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

using testing::Outcome;

std::string promptLine(const std::string& ts, const std::string& text) {
  return R"({"type":"user","timestamp":")" + ts +
         R"(","cwd":"/w","sessionId":"s1","message":{"role":"user","content":")" + text + "\"}}\n";
}
std::string editLine(const std::string& ts, const std::string& path) {
  return R"({"type":"user","timestamp":")" + ts +
         R"(","cwd":"/w","sessionId":"s1","toolUseResult":{"filePath":")" + path +
         R"("},"message":{"role":"user","content":[{"type":"tool_result"}]}})"
         "\n";
}

class SyncClaudeTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv standalone{"ZARN_VANTO_STANDALONE", "1"};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
  ScopedEnv opencode{"OPENCODE_DB", tmp / "no-opencode.db"};
  std::string transcript = tmp / ".claude/projects/-w/s1.jsonl";

  Outcome run(Args args, const std::string& input = "") {
    return testing::runCommand(DispatchSync, args, input);
  }
  void append(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::app | std::ios::binary) << data;
  }
  // Rows as "ts|title|session".
  std::vector<std::string> rows() {
    common::Db db;
    if (!db.open(tmp / "data/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return {};
    common::Stmt q(db, "SELECT ts, title, session FROM heartbeat ORDER BY ts, title");
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) out.push_back(q.text(0) + "|" + q.text(1) + "|" + q.text(2));
    return out;
  }
  std::string hook(const std::string& event, const std::string& path) {
    return R"({"session_id":"s1","transcript_path":")" + path +
           R"(","cwd":"/w","hook_event_name":")" + event + "\"}";
  }
};

TEST_F(SyncClaudeTest, PartialLineWaitsForItsLineFeed) {
  std::string partial = editLine("2026-01-01T10:00:05Z", "/w/b.go");
  append(transcript, promptLine("2026-01-01T10:00:00Z", "go") +
                         editLine("2026-01-01T10:00:01Z", "/w/a.go") + partial.substr(0, 30));
  Outcome r = run({"sync-claude", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sync-claude: 1 transcript(s), 2 event(s) found, 2 new\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"1767261600||s1", "1767261601|/w/a.go|s1"}));

  append(transcript, partial.substr(30));
  r = run({"sync-claude", "-v"});
  EXPECT_EQ(r.err, "sync-claude: 1 transcript(s), 1 event(s) found, 1 new\n");
  EXPECT_EQ(rows().size(), 3u);

  r = run({"sync-claude", "-v"});
  EXPECT_EQ(r.err, "sync-claude: 1 transcript(s), 0 event(s) found, 0 new\n");
  // ZARN_VANTO_DEBUG reports like -v.
  ScopedEnv loud("ZARN_VANTO_DEBUG", "1");
  EXPECT_EQ(run({"sync-claude"}).err, "sync-claude: 1 transcript(s), 0 event(s) found, 0 new\n");
}

TEST_F(SyncClaudeTest, NothingWhileTheAppIsNotRunning) {
  ScopedEnv off("ZARN_VANTO_STANDALONE", std::nullopt);
  append(transcript, promptLine("2026-01-01T10:00:00Z", "go"));
  Outcome r = run({"sync", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db"));
}

TEST_F(SyncClaudeTest, HookReadsItsSessionOncePerMinuteAndAtSessionEnd) {
  std::string other = tmp / ".claude/projects/-w/other.jsonl";
  append(other, promptLine("2026-01-01T09:00:00Z", "elsewhere"));
  append(transcript, promptLine("2026-01-01T10:00:00Z", "go"));
  // The session's sub-agent writes its own transcript.
  append(
      tmp / ".claude/projects/-w/s1/subagents/agent-x.jsonl",
      R"({"type":"assistant","isSidechain":true,"timestamp":"2026-01-01T10:00:02Z","cwd":"/w","sessionId":"s1","message":{"role":"assistant","content":[{"type":"tool_use","name":"Write","input":{"file_path":"/w/NOTES.md"}}]}})"
      "\n");
  Outcome r = run({"sync-claude", "--hook", "-v"}, hook("UserPromptSubmit", transcript));
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 2 event(s) found, 2 new\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"1767261600||s1", "1767261602|/w/NOTES.md|s1"}));

  // A second event of the session within the minute does nothing at all.
  append(transcript, editLine("2026-01-01T10:00:30Z", "/w/a.go"));
  r = run({"sync-claude", "--hook", "-v"}, hook("PostToolUse", transcript));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(rows().size(), 2u);

  // The session's end always reads.
  r = run({"sync-claude", "--hook", "-v"}, hook("SessionEnd", transcript));
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 1 event(s) found, 1 new\n");
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(SyncClaudeTest, HookInputThatIsNotUsableMeansAFullScan) {
  append(transcript, promptLine("2026-01-01T10:00:00Z", "go"));
  append(tmp / ".claude/projects/-x/s2.jsonl", promptLine("2026-01-01T11:00:00Z", "more"));
  for (const std::string input : {"", "not json", "{\"session_id\":\"s1\"}"}) {
    Outcome r = run({"sync-claude", "--hook", "-v"}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("sync-claude: 2 transcript(s)"), std::string::npos) << input << r.err;
  }
  // --all scans everything even with a usable payload.
  Outcome r = run({"sync-claude", "--hook", "--all", "-v"}, hook("Stop", transcript));
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 0 event(s) found, 0 new\n");
}

TEST_F(SyncClaudeTest, UnreadableTranscriptIsSkippedAndReportedWithV) {
  Outcome r = run({"sync-claude", "--hook", "-v"}, hook("Stop", tmp / "gone.jsonl"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "skip: open " + tmp / "gone.jsonl" +
                       ": No such file or directory\nsync-claude: 1 transcript(s), 0 event(s) "
                       "found, 0 new\n");
  r = run({"sync-claude", "--hook"}, hook("SessionEnd", tmp / "gone.jsonl"));
  EXPECT_EQ(r.err, "");
}

TEST_F(SyncClaudeTest, FailedWriteKeepsTheOffsets) {
  append(transcript, promptLine("2026-01-01T10:00:00Z", "go"));
  ASSERT_TRUE(common::makeDirs(tmp / "data/vanto.db", 0755, nullptr));  // cannot be opened
  // Run by sync, the failure is sync's.
  for (std::string command : {"sync-claude", "sync"}) {
    Outcome r = run({command});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, command + ": unable to open database file\n");
  }
  EXPECT_FALSE(common::pathExists(tmp / "data/state/claude-offsets.json"));
  std::filesystem::remove(tmp / "data/vanto.db");
  Outcome r = run({"sync-claude", "-v"});
  EXPECT_EQ(r.err, "sync-claude: 1 transcript(s), 1 event(s) found, 1 new\n");
}

// The recorded session: the prompts typed, every file written by the session
// and its sub-agent, nothing Claude Code wrote on its own.
TEST_F(SyncClaudeTest, RecordedSession) {
  std::filesystem::create_directories(tmp / ".claude");
  std::filesystem::copy(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/claude-projects",
                        tmp / ".claude/projects", std::filesystem::copy_options::recursive);
  Outcome r = run({"sync", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  // hello.py written, edited and read in the same second is one row.
  EXPECT_EQ(r.err,
            "sync-claude: 2 transcript(s), 6 event(s) found, 4 new\n"
            "sync-opencode: 0 event(s) found, 0 new\n");
  const std::string s = "|af64cef7-948b-4ca8-b417-2a44f363a11b";
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "1797413343|" + s, "1797413343|/home/dev/src/demo-proj/NOTES.md" + s,
                        "1797413343|/home/dev/src/demo-proj/hello.py" + s, "1797413344|" + s}));
}

}  // namespace
}  // namespace cli
