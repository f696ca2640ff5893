// The real vanto-cli as Codex CLI and Gemini CLI run the hooks `hooks
// install` wrote: through a shell, the payload on standard input, waiting for
// the hook and for the streams it was given to close. The hook ends at once
// (status 0, nothing printed, even with a payload the reader cannot use) and
// the session's rows arrive from the run it started in the background.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

class CliAgentHooks : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  std::string bin = fs::canonical(std::string(VANTO_BIN_DIR) + "/vanto-cli").string();
  const std::string fixtures = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/";

  void SetUp() override {
    fs::create_directories(home + "/.codex");
    fs::copy(fixtures + "codex/sessions", home + "/.codex/sessions", fs::copy_options::recursive);
    fs::create_directories(home + "/.gemini");
    fs::copy(fixtures + "gemini/tmp", home + "/.gemini/tmp", fs::copy_options::recursive);
  }

  std::map<std::string, std::optional<std::string>> env() {
    return {{"HOME", home},
            {"ZARN_VANTO_DIR", data},
            {"ZARN_VANTO_STANDALONE", "1"},
            {"CODEX_HOME", std::nullopt},
            {"GEMINI_CLI_HOME", std::nullopt},
            {"SHELL", "/bin/bash"},
            {"ZARN_VANTO_DEBUG", std::nullopt}};
  }

  struct Result {
    std::optional<int> status;
    std::string out, err;
  };
  // `command` through /bin/sh with `input` on standard input, as the agents run hooks.
  Result run(const std::string& command, const std::string& input) {
    std::string in = tmp / "payload.json";
    common::writeFile(in, input, 0644, nullptr);
    auto e = env();
    e["CMD"] = command;
    e["IN"] = in;
    vanto::testing::Child child({"/bin/sh", "-c", "eval \"$CMD\" < \"$IN\""}, e, tmp / "out",
                                tmp / "err");
    Result r;
    r.status = child.wait(std::chrono::seconds(30));
    r.out = contents(tmp / "out");
    r.err = contents(tmp / "err");
    return r;
  }

  // Our hook command for `event` as `hooks install` wrote it into `file`.
  std::string installedCommand(const std::string& file, const std::string& event) {
    auto j = nlohmann::json::parse(contents(file), nullptr, false, true);
    for (const auto& group : j["hooks"][event])
      for (const auto& h : group["hooks"]) {
        std::string c = h.value("command", "");
        if (c.find("vanto-cli") != std::string::npos) return c;
      }
    return "";
  }

  size_t rowCount(const std::string& tool) {
    common::Db db;
    if (!db.open(data + "/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return 0;
    common::Stmt q(db, "SELECT count(*) FROM heartbeat WHERE tool = ?");
    q.bind(1, tool);
    return q.step() == SQLITE_ROW ? static_cast<size_t>(q.int64(0)) : 0;
  }
};

TEST_F(CliAgentHooks, InstalledHooksAnswerAtOnceAndTheRowsFollow) {
  Result r = run("'" + bin + "' hooks install", "");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rollouts = home + "/.codex/sessions/2027/01/02/";
  struct Agent {
    std::string tool, file, event, payload;
    size_t rows;
  } agents[] = {
      {"codex", home + "/.codex/hooks.json", "SessionEnd",
       R"({"session_id":"01a2d8a2-352f-7a83-bb00-245e26f71e21","transcript_path":")" + rollouts +
           "rollout-2027-01-02T23-00-38-01a2d8a2-352f-7a83-bb00-245e26f71e21.jsonl" +
           R"(","hook_event_name":"SessionEnd"})",
       4},
      {"gemini", home + "/.gemini/settings.json", "AfterTool",
       R"({"session_id":"014db0c1-6f24-4522-88fe-bb033e8d9df6","transcript_path":")" + home +
           "/.gemini/tmp/demo-proj/chats/session-2027-01-02T23-00-014db0c1.jsonl" +
           R"(","hook_event_name":"AfterTool"})",
       5},
  };
  for (const Agent& a : agents) {
    SCOPED_TRACE(a.tool);
    std::string command = installedCommand(a.file, a.event);
    ASSERT_NE(command, "") << contents(a.file);
    r = run(command, a.payload);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_TRUE(vanto::testing::eventually([&] { return rowCount(a.tool) == a.rows; }))
        << rowCount(a.tool);
    // Input the reader cannot use still ends the hook at once and well.
    r = run(command, "not json");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
  }
}

}  // namespace
