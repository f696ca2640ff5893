// sync-copilot and sync-qwen in-process against a temporary home and data
// directory: the backfill over the recorded sessions, the hooks of both
// agents, and what bad input leaves.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/commands/Sync.hpp"
#include "cli/commands/SyncAgents.hpp"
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
const std::string kCopilotSession = "8c9974a2-ae3d-4b62-91f5-c48e372b4957";
const std::string kQwenSession = "e00b5323-e9ac-4a45-bfc1-0173720603d3";

class SyncAgentsTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv standalone{"ZARN_VANTO_STANDALONE", "1"};
  ScopedEnv copilotHome{"COPILOT_HOME", std::nullopt};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
  ScopedEnv opencode{"OPENCODE_DB", tmp / "no-opencode.db"};
  std::string copilotEvents = tmp / ".copilot/session-state/" + kCopilotSession + "/events.jsonl";
  std::string qwenChat =
      tmp / ".qwen/projects/-home-dev-src-demo-proj/chats/" + kQwenSession + ".jsonl";

  Outcome run(Args args, const std::string& input = "") {
    return testing::runCommand(DispatchSync, args, input);
  }
  void copyFixtures() {
    fs::create_directories(tmp / ".copilot");
    fs::copy(kFixtures + "copilot/session-state", tmp / ".copilot/session-state",
             fs::copy_options::recursive);
    fs::create_directories(tmp / ".qwen");
    fs::copy(kFixtures + "qwen/projects", tmp / ".qwen/projects", fs::copy_options::recursive);
  }
  // Rows as "ts|tool|title|session|project_name|branch".
  std::vector<std::string> rows(const std::string& where = "1") {
    common::Db db;
    if (!db.open(tmp / "data/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return {};
    common::Stmt q(db,
                   "SELECT ts, tool, title, substr(session, 1, 4), COALESCE(project_name, ''), "
                   "COALESCE(branch, '') FROM heartbeat WHERE " +
                       where + " ORDER BY ts, title");
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 6; ++i) row += (i ? "|" : "") + q.text(i);
      out.push_back(row);
    }
    return out;
  }
};

// Both recorded sessions, read by `sync` because their folders exist: the
// typed prompts and the files, once; a second run adds nothing.
TEST_F(SyncAgentsTest, BackfillOfTheRecordedSessions) {
  copyFixtures();
  Outcome r = run({"sync", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("sync-copilot: 1 transcript(s), 6 event(s) found, 6 new\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("sync-qwen: 2 transcript(s), 5 event(s) found, 4 new\n"), std::string::npos)
      << r.err;
  const std::string p = "/home/dev/src/demo-proj/";
  // No /home/dev here to detect a project in: the rows keep the branch the agent told.
  EXPECT_EQ(rows("tool = 'copilot'"),
            (std::vector<std::string>{"1798930852|copilot||8c99||feature/cop",
                                      "1798930853|copilot|" + p + "hello.py|8c99||feature/cop",
                                      "1798930854|copilot|" + p + "hello.py|8c99||feature/cop",
                                      "1798930855|copilot|" + p + "NOTES.md|8c99||feature/cop",
                                      "1798930857|copilot||8c99||feature/cop",
                                      "1798930857|copilot|" + p + "hello.py|8c99||feature/cop"}));
  // hello.py written and edited in one second is one row.
  EXPECT_EQ(rows("tool = 'qwen'").size(), 4u);
  r = run({"sync-copilot", "-v"});
  EXPECT_EQ(r.err, "sync-copilot: 1 transcript(s), 0 event(s) found, 0 new\n");
  r = run({"sync-qwen", "-v", "--all"});
  EXPECT_EQ(r.err, "sync-qwen: 2 transcript(s), 5 event(s) found, 0 new\n");
}

TEST_F(SyncAgentsTest, PartialLastLineWaitsAndBadLineSpoilsOnlyItsFile) {
  const std::string ts = R"("timestamp":"2027-01-02T23:00:53.105Z")";
  const std::string prompt = R"({"type":"user.message","data":{"content":"go"},)" + ts + "}\n";
  std::string later = prompt;
  later.replace(later.find("53.105"), 6, "54.105");
  std::string a = tmp / ".copilot/session-state/a/events.jsonl";
  std::string b = tmp / ".copilot/session-state/b/events.jsonl";
  fs::create_directories(fs::path(a).parent_path());
  fs::create_directories(fs::path(b).parent_path());
  std::ofstream(a) << prompt << later.substr(0, 20);
  std::ofstream(b) << prompt << "{not json\n" << prompt;
  Outcome r = run({"sync-copilot", "-v"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "sync-copilot: 2 transcript(s), 1 event(s) found, 1 new\n"
            "sync-copilot: " +
                b + ": line 2 is not a JSON object\n");
  EXPECT_EQ(rows(), (std::vector<std::string>{"1798930853|copilot||a||"}));

  // The partial line, completed, is read; the mended file whole.
  std::ofstream(a, std::ios::app) << later.substr(20);
  std::ofstream(b) << prompt;
  r = run({"sync-copilot", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sync-copilot: 2 transcript(s), 2 event(s) found, 2 new\n");
}

// The hook records the payload's event at once, a file at most once a minute
// per session, every typed prompt; a sub-agent's prompt never.
TEST_F(SyncAgentsTest, CopilotHookRecordsFromThePayload) {
  auto runHook = [&](const std::string& payload) {
    // vanto-cli's half answers the hook itself; it never hands it over.
    return testing::runCommand(
        [](const Args& a, Io& io) { return SyncCopilotCheck(a, io).value_or(-1); }, {"--hook"},
        payload);
  };
  const std::string base = R"("sessionId":"s1","cwd":"/w")";
  auto edit = [&](const char* ms, const char* path) {
    return "{" + base + R"(,"timestamp":)" + ms + R"(,"toolName":"edit","toolArgs":{"path":")" +
           path + R"("},"toolResult":{"resultType":"success"}})";
  };
  for (const std::string& payload :
       {"{" + base + R"(,"timestamp":1798930852934,"prompt":"go"})",
        edit("1798930853499", "/w/a.py"), edit("1798930854050", "/w/a.py"),
        edit("1798930855050", "/w/b.py"),
        "{" + base +
            R"(,"timestamp":1798930856000,"prompt":"sub","agentId":"x","parentAgentId":"s1"})",
        "{" + base + R"(,"timestamp":1798930857159,"prompt":"more"})", std::string("not json")}) {
    Outcome r = runHook(payload);
    EXPECT_EQ(r.status, 0) << payload << r.err;
    EXPECT_EQ(r.out + r.err, "") << payload;
  }
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "1798930852|copilot||s1||", "1798930853|copilot|/w/a.py|s1||",
                        "1798930855|copilot|/w/b.py|s1||", "1798930857|copilot||s1||"}));
}

// Qwen's hook reads the session's files: at most once a minute, always at the
// end of a turn; its repeated prompt events add nothing.
TEST_F(SyncAgentsTest, QwenHookReadsItsSession) {
  copyFixtures();
  auto hook = [&](const std::string& event, const std::string& prompt = "") {
    return R"({"session_id":")" + kQwenSession + R"(","transcript_path":")" + qwenChat +
           R"(","cwd":"/home/dev/src/demo-proj","hook_event_name":")" + event + R"(","prompt":")" +
           prompt + "\"}";
  };
  Outcome r = run({"sync-qwen", "--hook", "-v"}, hook("UserPromptSubmit", "SCENARIO:main"));
  EXPECT_EQ(r.err, "sync-qwen: 2 transcript(s), 5 event(s) found, 4 new\n");
  r = run({"sync-qwen", "--hook", "-v"}, hook("UserPromptSubmit"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = run({"sync-qwen", "--hook", "-v"}, hook("Stop"));
  EXPECT_EQ(r.err, "sync-qwen: 2 transcript(s), 0 event(s) found, 0 new\n");
  EXPECT_EQ(rows("title = ''").size(), 2u);

  // Bad input is reported (a real hook runs this detached: Qwen goes on).
  std::ofstream(qwenChat, std::ios::app) << "{oops\n";
  r = run({"sync-qwen", "--hook"}, hook("Stop"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("sync-qwen: " + qwenChat + ": line 1 after byte ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace cli
