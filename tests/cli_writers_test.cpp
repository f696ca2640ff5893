// Writers meeting on one data directory, as in heavy real use: many vanto-cli
// processes started at the same instant, a replay writing a day beside them,
// and writers killed in the middle of replacing a file.

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/Files.hpp"
#include "common/HeartbeatTable.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/KillMidWrite.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using std::chrono::seconds;
using vanto::testing::contents;
using vanto::testing::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;

const std::string kBin = VANTO_BIN_DIR;
constexpr const char* kSecond = "1700000000";

// A process waiting in read() on a pipe shows it in its wait channel.
bool waitingOnPipe(pid_t pid) {
  return contents("/proc/" + std::to_string(pid) + "/wchan").find("pipe_read") != std::string::npos;
}

struct Outcome {
  std::optional<int> status;
  std::string err;
};

class Writers : public ::testing::Test {
 protected:
  TempDir tmp;

  std::string data() const { return tmp / "data"; }

  Env env() const {
    return {{"HOME", tmp / "home"},
            {"ZARN_VANTO_DIR", data()},
            {"ZARN_VANTO_STANDALONE", "1"},
            {"ZARN_VANTO_DEBUG", std::nullopt}};
  }

  // Starts every command at once: each waits in `read` on one pipe, and the
  // test closes the pipe when all of them are waiting.
  std::vector<Outcome> together(const std::vector<std::vector<std::string>>& commands) {
    int gate[2];
    EXPECT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    std::vector<std::unique_ptr<vanto::testing::Child>> children;
    for (size_t i = 0; i < commands.size(); ++i) {
      std::vector<std::string> argv = {"/bin/sh", "-c", "read _; exec \"$@\"", "sh"};
      argv.insert(argv.end(), commands[i].begin(), commands[i].end());
      std::string n = std::to_string(i);
      children.push_back(std::make_unique<vanto::testing::Child>(argv, env(), tmp / ("out" + n),
                                                                 tmp / ("err" + n), gate[0]));
    }
    ::close(gate[0]);
    // Should a kernel not name the wait, the release is merely less exact.
    vanto::testing::eventually([&] {
      for (auto& c : children)
        if (!waitingOnPipe(c->pid())) return false;
      return true;
    });
    ::close(gate[1]);
    std::vector<Outcome> outcomes;
    for (size_t i = 0; i < children.size(); ++i)
      outcomes.push_back(
          {children[i]->wait(seconds(60)), contents(tmp / ("err" + std::to_string(i)))});
    return outcomes;
  }

  std::vector<std::string> beat(const std::string& tool, const std::string& folder,
                                std::vector<std::string> more = {}) {
    std::vector<std::string> argv = {kBin + "/vanto-cli", "beat", "--tool", tool,
                                     "--project-folder",  folder, "--time", kSecond};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  int64_t count(const std::string& sql) {
    common::Db db;
    std::string err;
    if (!db.open(data() + "/vanto.db", SQLITE_OPEN_READONLY, &err)) return -1;
    common::Stmt q(db, sql);
    return q.step() == SQLITE_ROW ? q.int64(0) : -1;
  }

  void SetUp() override {
    std::string err;
    ASSERT_TRUE(common::makeDirs(tmp / "home", 0755, &err)) << err;
  }
};

// Every process exited 0; the CLIs said nothing, as on any success.
void expectAllSucceeded(const std::vector<Outcome>& outcomes, size_t clis = SIZE_MAX) {
  for (size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].status, 0) << "process " << i << ": " << outcomes[i].err;
    if (i < clis) EXPECT_EQ(outcomes[i].err, "") << "process " << i;
  }
}

TEST_F(Writers, BeatsInOneSecondKeepARowEachUnlessTheyAreTheSameEvent) {
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 20; ++i) commands.push_back(beat("shell", "/w/f" + std::to_string(i)));
  commands.push_back(beat("opencode", "/w/f0"));            // a second tool in one folder
  commands.push_back(beat("shell", "/w/f1", {"--force"}));  // the same event again
  // Created here, so that every process meets the others on the writes alone.
  std::string err;
  ASSERT_TRUE(common::makeDirs(data(), 0755, &err));
  expectAllSucceeded(together({beat("shell", "/w/setup")}));
  commands.push_back(beat("shell", "/w/setup", {"--force"}));

  expectAllSucceeded(together(commands));
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 22);
  EXPECT_EQ(count("SELECT count(DISTINCT tool || project) FROM heartbeat"), 22);
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat WHERE ts <> " + std::string(kSecond)), 0);
}

TEST_F(Writers, HooksOnADatabaseLackingColumnsAllRecordAndTheColumnsComeOnce) {
  // A database as an older app left it: no agent columns at all.
  std::string err;
  ASSERT_TRUE(common::makeDirs(data(), 0755, &err));
  {
    common::Db db;
    ASSERT_TRUE(db.open(data() + "/vanto.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &err));
    ASSERT_TRUE(db.exec("PRAGMA journal_mode=WAL", &err));
    ASSERT_TRUE(db.exec(common::kCreateHeartbeatTable, &err)) << err;
    ASSERT_TRUE(db.exec("INSERT INTO heartbeat (ts, active, app) VALUES (1, 1, 'Terminal')", &err));
  }
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 10; ++i) commands.push_back(beat("claude", "/w/f" + std::to_string(i)));
  // And the app starting at the same moment, through its own schema step.
  { std::ofstream(tmp / "start.jsonl") << "{\"t\": 0}\n"; }
  commands.push_back({kBin + "/vanto-replay", "--start", kSecond, tmp / "start.jsonl"});

  auto outcomes = together(commands);
  expectAllSucceeded(outcomes, 10);
  EXPECT_EQ(outcomes.back().err.find("error"), std::string::npos) << outcomes.back().err;
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat WHERE source = 'cli'"), 10);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('heartbeat')"), 21);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_table_info('heartbeat') WHERE name IN ('source', "
                  "'session', 'inferred', 'synced')"),
            4);
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat WHERE app = 'Terminal'"), 1);
}

TEST_F(Writers, ClisCreatingTheDatabaseTogetherAllSucceed) {
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 20; ++i) commands.push_back(beat("shell", "/w/f" + std::to_string(i)));
  expectAllSucceeded(together(commands));
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat"), 20);
  common::Db db;
  std::string err;
  ASSERT_TRUE(db.open(data() + "/vanto.db", SQLITE_OPEN_READONLY, &err));
  common::Stmt q(db, "PRAGMA integrity_check");
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.text(0), "ok");
}

TEST_F(Writers, AReplayedDayLeavesTheDatabaseToTheClis) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(data(), 0755, &err));
  ASSERT_TRUE(
      common::writeFile(data() + "/vanto.key", "ABCD-EFGH-IJKL-MNOP-QRST-UVWX\n", 0600, &err));
  ASSERT_TRUE(common::writeFile(data() + "/tracked", "com.apple.Terminal\n", 0600, &err));
  {
    std::ofstream timeline(tmp / "day.jsonl");
    timeline
        << R"({"t": 0, "title": "zsh", "idle": 0, "app": "Terminal", "id": "com.apple.Terminal", "pid": 100})"
        << "\n";
    // Input every ten minutes keeps the day counted, and every sample a write.
    for (int t = 600; t < 86400; t += 600) timeline << "{\"t\": " << t << ", \"idle\": 0}\n";
    timeline << "{\"t\": 86400}\n";
  }
  Env replayEnv = env();
  vanto::testing::Child replay({kBin + "/vanto-replay", "--start", kSecond, tmp / "day.jsonl"},
                               replayEnv, tmp / "replay.out", tmp / "replay.err");
  // The replay is under way once its open interval is there.
  ASSERT_TRUE(vanto::testing::eventually([&] {
    return count("SELECT count(*) FROM heartbeat WHERE source IS NULL") > 0;
  })) << contents(tmp / "replay.err");

  int beats = 0, reads = 0;
  while (!replay.wait(std::chrono::milliseconds(0))) {
    vanto::testing::Child b(beat("shell", "/w/" + std::to_string(beats), {"--force"}), env(),
                            tmp / "b.out", tmp / "b.err");
    ASSERT_EQ(b.wait(seconds(60)), 0) << contents(tmp / "b.err");
    ++beats;
    vanto::testing::Child t({kBin + "/vanto-cli", "today"}, env(), tmp / "t.out", tmp / "t.err");
    ASSERT_EQ(t.wait(seconds(60)), 0) << contents(tmp / "t.err");
    ++reads;
  }
  EXPECT_EQ(replay.wait(seconds(0)), 0) << contents(tmp / "replay.err");
  EXPECT_GT(beats, 0);
  EXPECT_EQ(count("SELECT count(*) FROM heartbeat WHERE source = 'cli'"), beats);
}

// --- Killed while replacing a file -------------------------------------------------

using vanto::testing::killAtEveryStep;

TEST_F(Writers, AKilledBeatLeavesTheRateFileOldOrNew) {
  // The key stays and the folder changes, so every beat rewrites the one file.
  expectAllSucceeded(together({beat("shell", "/w/start", {"--session", "s"})}));
  std::string state = data() + "/state";
  auto rateFile = [&] {
    for (const auto& e : std::filesystem::directory_iterator(state)) {
      std::string name = e.path().filename();
      if (name.rfind("beat-", 0) == 0 && name.find(".tmp") == std::string::npos) return e.path();
    }
    return std::filesystem::path();
  };
  ASSERT_FALSE(rateFile().empty());
  int run = 0;
  killAtEveryStep(
      tmp.path(), beat("shell", "/w/next", {"--session", "s"}), env(),
      [&] {
        auto j = nlohmann::json::parse(contents(rateFile()), nullptr, false);
        ASSERT_TRUE(j.is_object()) << contents(rateFile());
        std::string entity = j.value("lastEntity", "");
        EXPECT_TRUE(entity == "/w/start" || entity == "/w/next") << entity;
      },
      [&] { ++run; });
  EXPECT_GT(run, 7);
}

TEST_F(Writers, AKilledCliLeavesTheDeviceFileMissingOrWhole) {
  Env e = env();
  e["ZARN_VANTO_KEY"] = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX";
  e["ZARN_VANTO_SERVER"] = "http://127.0.0.1:9";  // nothing listens: the upload fails fast
  std::string err;
  ASSERT_TRUE(common::makeDirs(data(), 0755, &err));
  std::string device = data() + "/device";
  killAtEveryStep(
      tmp.path(), {kBin + "/vanto-cli", "upload"}, e,
      [&] {
        if (!common::pathExists(device)) return;
        std::string id = contents(device);
        EXPECT_EQ(id.size(), 37u) << "'" << id << "'";
        EXPECT_EQ(id.back(), '\n');
      },
      [&] { ::unlink(device.c_str()); });
  EXPECT_TRUE(common::pathExists(device));
}

}  // namespace
