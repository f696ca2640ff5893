// The real Codex CLI and Gemini CLI (fetched by scripts/fetch-agents.sh)
// driven by the scripted model on loopback, speaking OpenAI Responses and the
// Gemini API, in a network namespace of their own, with the hooks `vanto-cli
// hooks install` wrote: one session each with two typed prompts (the second
// in the resumed session), a write, an edit, a sub-agent that writes a file
// and a shell command. The rows the hooks leave are exactly the prompts and
// the files; a backfill of the session files into a fresh data folder gives
// the same rows, a second one none.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

class RealFileAgents : public ::testing::Test {
 protected:
  // Codex keeps its helpers out of the system's temporary folder.
  ScopedEnv tmpdir{"TMPDIR", "/var/tmp"};
  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  std::string project = home + "/src/demo-proj";
  std::string cli = fs::canonical(std::string(VANTO_BIN_DIR) + "/vanto-cli").string();
  std::string src = VANTO_SOURCE_DIR;
  std::map<std::string, std::string> agents;

  void SetUp() override {
    vanto::testing::Child fetch({src + "/scripts/fetch-agents.sh", "--offline"}, {},
                                tmp / "fetch.out", tmp / "fetch.err");
    ASSERT_EQ(fetch.wait(std::chrono::seconds(30)), 0) << contents(tmp / "fetch.err");
    std::istringstream lines(contents(tmp / "fetch.out"));
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos)
        agents[line.substr(0, eq)] = line.substr(eq + 1);
    ASSERT_FALSE(agents["codex"].empty());
    ASSERT_FALSE(agents["gemini"].empty());
    fs::create_directories(project);
    fs::create_directories(home + "/.codex");
    fs::create_directories(home + "/.gemini");
    ASSERT_EQ(run({"/bin/sh", "-c",
                   "git init -q -b feature/demo && git -c user.email=t@t -c user.name=t commit "
                   "-q --allow-empty -m init"},
                  project)
                  .status,
              0);
    std::ofstream(home + "/.codex/config.toml")
        << "model = \"gpt-5.5\"\nmodel_provider = \"fake\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"danger-full-access\"\ncheck_for_update_on_startup = false\n"
           "[model_providers.fake]\nname = \"fake\"\nenv_key = \"FAKE_API_KEY\"\n"
           "wire_api = \"responses\"\n[analytics]\nenabled = false\n[projects.\""
        << project << "\"]\ntrust_level = \"trusted\"\n";
    std::ofstream(home + "/.gemini/settings.json")
        << R"({"general": {"enableAutoUpdate": false, "enableAutoUpdateNotification": false},
 "privacy": {"usageStatisticsEnabled": false}, "telemetry": {"enabled": false},
 "security": {"auth": {"selectedType": "gemini-api-key"}, "folderTrust": {"enabled": false}},
 "model": {"name": "gemini-2.5-pro"}})";
    Result r = run({cli, "hooks", "install"}, home);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  struct Result {
    std::optional<int> status;
    std::string out, err;
    double seconds = 0;
  };
  Result run(std::vector<std::string> argv, const std::string& cwd, Env extra = {}) {
    Env e = {{"HOME", home},
             {"ZARN_VANTO_DIR", data},
             {"ZARN_VANTO_STANDALONE", "1"},
             {"CODEX_HOME", std::nullopt},
             {"FAKE_API_KEY", "dummy"},
             {"GEMINI_CLI_HOME", std::nullopt},
             {"GEMINI_API_KEY", "dummy"},
             {"GEMINI_CLI_NO_RELAUNCH", "true"},
             {"ZARN_VANTO_DEBUG", std::nullopt},
             {"RUN_IN", cwd}};
    for (auto& [k, v] : extra) e[k] = v;
    argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$RUN_IN\" && exec \"$@\"", "sh"});
    auto start = std::chrono::steady_clock::now();
    vanto::testing::Child child(argv, e, tmp / "run.out", tmp / "run.err");
    Result r;
    r.status = child.wait(std::chrono::seconds(60));
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = contents(tmp / "run.out");
    r.err = contents(tmp / "run.err");
    return r;
  }
  // `command` (a shell command) in the sandbox beside the scripted model
  // playing `script`, which the agent finds at $MODEL_URL.
  void agentRun(const std::string& script, const std::string& command) {
    std::ofstream(tmp / "script.json") << script;
    Result r = run({src + "/tests/agents/sandbox.sh", tmp / "script.json", "/bin/sh", "-c",
                    command + " < /dev/null"},
                   project,
                   {{"CODEX", agents["codex"]},
                    {"GEMINI", agents["gemini"]},
                    {"MODEL_LOG", tmp / "model.log"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err << contents(tmp / "model.log");
    // How long a real agent takes is theirs; the scenario must stay under 15 s.
    EXPECT_LT(r.seconds, 15);
    std::cerr << "agent run: " << r.seconds << " s\n";
  }
  // The hooks read in the background: their rows once they are what a
  // backfill of the same files gives. (Their offsets need not reach the files'
  // ends: hook runs that meet each save the whole offsets file, and the last
  // one wins.) A read that meets a writer's transaction start or a checkpoint
  // gives no rows, so the answer counts when read twice alike.
  std::vector<std::string> settledRows(const std::vector<std::string>& backfilled) {
    std::vector<std::string> last;
    EXPECT_TRUE(vanto::testing::eventually(
        [&] {
          std::vector<std::string> now = rows(data);
          bool settled = now == backfilled && now == last;
          last = std::move(now);
          return settled;
        },
        std::chrono::seconds(15)))
        << ::testing::PrintToString(last) << "\nagainst the backfill's\n"
        << ::testing::PrintToString(backfilled);
    return last;
  }
  // Two typed prompts (not the sub-agent's), hello.py and NOTES.md, all in
  // the project on its branch. (Events of one kind in one second are one row:
  // both runs may fall in the same second.) Then the backfill of the session
  // files into a fresh data folder: the same rows; into this one, nothing new.
  void expectPromptsAndFilesThenTheSameBackfill(const std::string& agent, const std::string& row) {
    Result r = run({cli, "sync-" + agent, "-v"}, home, {{"ZARN_VANTO_DIR", tmp / "data2"}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> hooked = settledRows(rows(tmp / "data2"));
    std::set<std::string> kinds;
    int prompts = 0;
    for (const auto& r : hooked) {
      std::string rest = r.substr(r.find('|') + 1);
      kinds.insert(rest);
      if (rest.ends_with("|")) ++prompts;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{row, row + "~/src/demo-proj/NOTES.md",
                                            row + "~/src/demo-proj/hello.py"}))
        << ::testing::PrintToString(hooked);
    EXPECT_GE(prompts, 1);
    EXPECT_LE(prompts, 2) << ::testing::PrintToString(hooked);
    r = run({cli, "sync-" + agent, "-v"}, home);
    EXPECT_NE(r.err.find("event(s) found, 0 new\n"), std::string::npos) << r.err;
    EXPECT_EQ(rows(data), hooked);
  }
  std::vector<std::string> rows(const std::string& dir) {
    std::vector<std::string> out;
    common::Db db;
    if (!db.open(dir + "/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return out;
    common::Stmt q(db, "SELECT ts, source, tool, app, replace(project, '" + home +
                           "', '~'), COALESCE(project_name,''), COALESCE(branch,''), "
                           "replace(title, '" +
                           home + "', '~') FROM heartbeat ORDER BY ts, title");
    while (q.step() == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 8; ++i) row += (i ? "|" : "") + q.text(i);
      out.push_back(row);
    }
    return out;
  }
};

TEST_F(RealFileAgents, Codex) {
  const std::string script = R"({
    "main": [
      [{"tool": "apply_patch", "input": "*** Begin Patch\n*** Add File: hello.py\n+print('hi')\n*** End Patch\n"}],
      [{"tool": "apply_patch", "input": "*** Begin Patch\n*** Update File: hello.py\n@@\n-print('hi')\n+print('hello')\n*** End Patch\n"}],
      [{"tool": "spawn_agent", "namespace": "multi_agent_v1", "input": {"message": "SCENARIO:sub Write a NOTES.md file."}}],
      [{"tool": "wait_agent", "namespace": "multi_agent_v1", "input": {"timeout_ms": 20000}}],
      [{"tool": "exec_command", "input": {"cmd": "git status --short"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "apply_patch", "input": "*** Begin Patch\n*** Add File: NOTES.md\n+# Notes\n*** End Patch\n"}],
      [{"text": "Notes written."}]
    ],
    "second": [
      [{"tool": "apply_patch", "input": "*** Begin Patch\n*** Update File: hello.py\n@@\n-print('hello')\n+print('hello, world')\n*** End Patch\n"}],
      [{"text": "Updated."}]
    ]
  })";
  // The hooks run as the user's trusted ones would: trusting them is the
  // user's to do, so the test says so on the command line and writes no trust.
  const std::string exec =
      "exec \"$CODEX\" exec --dangerously-bypass-hook-trust --json -c "
      "\"model_providers.fake.base_url=\\\"$MODEL_URL/v1\\\"\" ";
  agentRun(script,
           exec + "'SCENARIO:main Please create hello.py, edit it, and ask a helper for notes.'");
  agentRun(script, exec + "resume --last 'SCENARIO:second Make the greeting nicer.'");
  ASSERT_TRUE(fs::exists(project + "/NOTES.md"));
  expectPromptsAndFilesThenTheSameBackfill(
      "codex", "codex-rollout|codex|Codex CLI|~/src/demo-proj|demo-proj|feature/demo|");
}

// Gemini CLI's records carry no folder and no branch: the project's folder
// and the branch git names for it.
TEST_F(RealFileAgents, Gemini) {
  const std::string hello = project + "/hello.py";
  const std::string notes = project + "/NOTES.md";
  const std::string script =
      R"js({
    "main": [
      [{"tool": "write_file", "input": {"file_path": ")js" +
      hello + R"js(", "content": "print('hi')\n"}}],
      [{"tool": "replace", "input": {"file_path": ")js" +
      hello +
      R"js(", "old_string": "print('hi')", "new_string": "print('hello')", "instruction": "Change the greeting."}}],
      [{"tool": "invoke_agent", "input": {"prompt": "SCENARIO:sub Write a NOTES.md file.", "agent_name": "generalist"}}],
      [{"tool": "run_shell_command", "input": {"command": "git status --short", "description": "Show the status"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "write_file", "input": {"file_path": ")js" +
      notes + R"js(", "content": "# Notes\n"}}],
      [{"tool": "complete_task", "input": {"result": {"response": "Notes written."}}}]
    ],
    "second": [
      [{"tool": "replace", "input": {"file_path": ")js" +
      hello +
      R"js(", "old_string": "print('hello')", "new_string": "print('hello, world')", "instruction": "Nicer."}}],
      [{"text": "Updated."}]
    ]
  })js";
  const std::string gemini = "GOOGLE_GEMINI_BASE_URL=$MODEL_URL exec node \"$GEMINI\" --yolo ";
  agentRun(
      script,
      gemini + "-p 'SCENARIO:main Please create hello.py, edit it, and ask a helper for notes.'");
  agentRun(script, gemini + "--resume latest -p 'SCENARIO:second Make the greeting nicer.'");
  ASSERT_TRUE(fs::exists(project + "/NOTES.md"));
  expectPromptsAndFilesThenTheSameBackfill(
      "gemini", "gemini-chat|gemini|Gemini CLI|~/src/demo-proj|demo-proj|feature/demo|");
}

}  // namespace
