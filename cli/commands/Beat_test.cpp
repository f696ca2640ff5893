// `beat` run in-process against a temporary data directory; the process
// boundary (exit codes, a real app holding the lock) is in tests/cli_beat_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "cli/commands/Registry.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "common/Text.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {

using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

using testing::Outcome;

class BeatTest : public ::testing::Test {
 protected:
  Outcome beat(Args args) {
    args.insert(args.begin(), "beat");
    return testing::runCommand(Dispatch, args);
  }

  // Each row as "ts|app|title|tool|project|source|session".
  std::vector<std::string> rows() {
    std::string err;
    common::Db db;
    if (!db.open(tmp / "data/vanto.db", SQLITE_OPEN_READONLY, &err)) return {};
    common::Stmt q(db,
                   "SELECT ts, app, title, tool, coalesce(project, 'NULL'), source, session"
                   " FROM heartbeat ORDER BY id");
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) {
      std::string r = q.text(0);
      for (int i = 1; i < 7; ++i) r += "|" + q.text(i);
      out.push_back(r);
    }
    return out;
  }

  TempDir tmp;
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv standalone{"ZARN_VANTO_STANDALONE", "1"};
  ScopedEnv debug{"ZARN_VANTO_DEBUG", std::nullopt};
};

TEST_F(BeatTest, ToolIsRequired) {
  ScopedEnv off("ZARN_VANTO_STANDALONE", std::nullopt);  // checked before anything else
  for (Args args : {Args{}, Args{"--tool="}, Args{"--project-folder", "/p"}}) {
    Outcome r = beat(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "beat: --tool is required\n");
  }
}

TEST_F(BeatTest, OptionErrorsAndHelp) {
  Outcome r = beat({"--tool", "claude", "--bogus"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("beat: flag provided but not defined: --bogus\nusage: vanto-cli beat", 0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("  --entity F...                    edited file path (repeatable); none "
                       "means a prompt\n"),
            std::string::npos)
      << r.err;
  r = beat({"--tool"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("beat: flag needs an argument: --tool\n", 0), 0u);
  r = beat({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--source TEXT"), std::string::npos);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(rows().empty());
}

TEST_F(BeatTest, NothingWhileTheAppIsNotRunning) {
  for (const char* v : {"", "true", "0"}) {
    ScopedEnv off("ZARN_VANTO_STANDALONE", v);
    Outcome r = beat({"--tool", "claude", "--project-folder", "/p"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
  EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db"));
  EXPECT_FALSE(common::pathExists(tmp / "data/state"));
  EXPECT_TRUE(common::isRegularFile(tmp / "data/daemon.lock"));
  EXPECT_TRUE(common::isRegularFile(tmp / "data/agent.lock"));
}

TEST_F(BeatTest, RateLimitPerKeyAndFolder) {
  // --time keeps the rows apart; the limiter itself looks at the clock.
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/p", "--time", "1001"}).status, 0);
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/p", "--time", "1002"}).status, 0);
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/q", "--time", "1003"}).status, 0);
  // Without a session the folder is part of the key: /q did not reset /p.
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/p", "--time", "1004"}).status, 0);
  EXPECT_EQ(
      beat({"--tool", "claude", "--project-folder", "/p", "--time", "1005", "--force"}).status, 0);
  // The session is the key and the folder the entity: a new folder records at once.
  EXPECT_EQ(
      beat({"--tool", "shell", "--session", "tty1", "--project-folder", "/a", "--time", "2001"})
          .status,
      0);
  EXPECT_EQ(
      beat({"--tool", "shell", "--session", "tty1", "--project-folder", "/b", "--time", "2002"})
          .status,
      0);
  EXPECT_EQ(
      beat({"--tool", "shell", "--session", "tty1", "--project-folder", "/b", "--time", "2003"})
          .status,
      0);
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        // Without a session of its own a beat stores its rate key.
                        "1001|Claude Code||claude|/p|cli|claude:/p",
                        "1003|Claude Code||claude|/q|cli|claude:/q",
                        "1005|Claude Code||claude|/p|cli|claude:/p",
                        "2001|shell||shell|/a|cli|tty1",
                        "2002|shell||shell|/b|cli|tty1",
                    }));
}

TEST_F(BeatTest, AppNames) {
  const std::pair<Args, const char*> cases[] = {
      {{"--tool", "aider"}, "aider"},
      {{"--tool", "claude"}, "Claude Code"},
      {{"--tool", "opencode"}, "opencode"},
      {{"--tool", "Claude"}, "Claude"},  // the table is exact
      {{"--tool", "shell"}, "shell"},    // no --app: the tool's own name
      {{"--tool", "shell", "--app", "Apple_Terminal"}, "Terminal"},
      {{"--tool", "shell", "--app", "iTerm.app"}, "iTerm2"},
      {{"--tool", "shell", "--app", "WarpTerminal"}, "Warp"},
      {{"--tool", "shell", "--app", "ghostty"}, "Ghostty"},
      {{"--tool", "shell", "--app", "vscode"}, "Code"},
      {{"--tool", "claude", "--app", "WezTerm"}, "WezTerm"},  // unknown: unchanged
  };
  int t = 5000;
  for (auto [args, want] : cases) {
    args.insert(args.end(), {"--force", "--time", std::to_string(++t)});
    ASSERT_EQ(beat(args).status, 0);
    std::vector<std::string> all = rows();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(common::split(all.back(), '|')[1], want) << args[1];
  }
}

TEST_F(BeatTest, EntitiesShareOneTimeAndNoneIsAPrompt) {
  ScopedEnv d("ZARN_VANTO_DEBUG", "1");
  Outcome r = beat({"--tool", "opencode", "--entity", "/r/a.go", "--entity=/r/b.go", "--time", "77",
                    "--source", "opencode-plugin", "--session", "ses_1", "--project-folder", "/r"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "beat: 2 heartbeat(s) recorded for opencode\n");
  r = beat({"--tool", "opencode", "--time", "78", "--session", "ses_1", "--project-folder", "/r"});
  EXPECT_EQ(r.err, "");  // rate-limited: same key and folder
  r = beat({"--tool", "claude", "--time", "79", "--force"});
  EXPECT_EQ(r.err, "beat: 1 heartbeat(s) recorded for claude\n");
  r = beat({"--tool", "claude", "--time", "79", "--force"});
  EXPECT_EQ(r.err, "beat: 0 heartbeat(s) recorded for claude\n");  // the same event again
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "77|opencode|/r/a.go|opencode|/r|opencode-plugin|ses_1",
                        "77|opencode|/r/b.go|opencode|/r|opencode-plugin|ses_1",
                        "79|Claude Code||claude|NULL|cli|claude:",
                    }));
}

TEST_F(BeatTest, NoTimeMeansNow) {
  for (const char* t : {"0", "-3"}) {
    int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    ASSERT_EQ(beat({"--tool", "claude", "--force", "--entity", t, "--time", t}).status, 0);
    int64_t ts = std::stoll(rows().back());
    EXPECT_GE(ts, before);
    EXPECT_LE(ts, before + 5);
  }
}

TEST_F(BeatTest, UnusableDataDirectoryFailsWithThePrefix) {
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "data", "a file where the directory should be", 0644, &err));
  Outcome r = beat({"--tool", "claude", "--project-folder", "/p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("beat: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
  std::string text;
  ASSERT_TRUE(common::readFile(tmp / "data", &text, &err));
  EXPECT_EQ(text, "a file where the directory should be");
}

TEST_F(BeatTest, UnusableStateDirectoryStillRecords) {
  // No rate state can be kept: every event records, the file stays as it is.
  std::string err;
  ASSERT_TRUE(common::makeDirs(tmp / "data", 0755, &err));
  ASSERT_TRUE(common::writeFile(tmp / "data/state", "not a directory", 0644, &err));
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/p", "--time", "1"}).status, 0);
  EXPECT_EQ(beat({"--tool", "claude", "--project-folder", "/p", "--time", "2"}).status, 0);
  EXPECT_EQ(rows().size(), 2u);
  std::string text;
  ASSERT_TRUE(common::readFile(tmp / "data/state", &text, &err));
  EXPECT_EQ(text, "not a directory");
}

}  // namespace
}  // namespace cli
