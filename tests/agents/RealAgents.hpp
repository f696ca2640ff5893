#pragma once
// The fixture of the real-agent tests: each test runs real agents (fetched by
// scripts/fetch-agents.sh) beside a scripted model on loopback, in a network
// namespace of their own, with vanto-cli's hooks installed, in a sandbox HOME
// and with an installed vanto-cli whose path holds a space and quotes; and
// reads back the rows they leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace realagents {
using vanto::testing::contents;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

// What differs between opencode 1.x and OpenCode 2 for the same session.
struct OpencodeVersion {
  std::string binary;      // key of the fetched agent
  std::string patchTool;   // the patch tool GPT-5-family models get
  std::string pathKey;     // how write and edit name their file
  std::string helperCall;  // the sub-agent tool call, without its prompt
  std::vector<std::string> runArgs;
};

class RealAgents : public ::testing::Test {
 protected:
  // opencode never records edits under /tmp (scratch files); the test's
  // folders live where a real project could.
  ScopedEnv tmpdir{"TMPDIR", "/var/tmp"};
  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  std::string project = home + "/src/demo-proj";
  std::string installDir = tmp / "tools/it's \"vanto\" bin";
  std::string cli = installDir + "/vanto-cli";
  std::string src = VANTO_SOURCE_DIR;
  std::map<std::string, std::string> agents;

  void SetUp() override {
    // The agents were fetched by the test fixture; missing ones fail here.
    vanto::testing::Child fetch({src + "/scripts/fetch-agents.sh", "--offline"}, {},
                                tmp / "fetch.out", tmp / "fetch.err");
    ASSERT_EQ(fetch.wait(std::chrono::seconds(30)), 0) << contents(tmp / "fetch.err");
    std::istringstream lines(contents(tmp / "fetch.out"));
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos)
        agents[line.substr(0, eq)] = line.substr(eq + 1);

    fs::create_directories(installDir);
    for (const char* program : {"vanto-cli", "vanto-cli-sync", "vanto-cli-upload"})
      fs::copy_file(std::string(VANTO_BIN_DIR) + "/" + program, installDir + "/" + program);
    fs::create_directories(project);
    ASSERT_EQ(sh("git init -q -b feature/login && git -c user.email=t@t -c user.name=t commit -q "
                 "--allow-empty -m init",
                 project),
              0);
    // The agents run from the cache, not from PATH: their folders show them installed.
    for (const char* folder : {"/.claude", "/.config/opencode", "/.copilot", "/.qwen"})
      fs::create_directories(home + folder);
    Result r = run({cli, "hooks", "install"}, home);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  struct Result {
    std::optional<int> status;
    std::string out, err;
    double seconds = 0;
  };

  Env env() {
    return {{"HOME", home},
            {"ZARN_VANTO_DIR", data},
            {"ZARN_VANTO_STANDALONE", "1"},
            {"ZARN_VANTO_DEBUG", std::nullopt},
            {"SHELL", "/bin/bash"},
            {"XDG_CONFIG_HOME", std::nullopt},
            {"XDG_DATA_HOME", std::nullopt},
            {"XDG_CACHE_HOME", std::nullopt},
            {"XDG_STATE_HOME", std::nullopt},
            {"CLAUDE_CONFIG_DIR", std::nullopt},
            {"OPENCODE_DB", std::nullopt},
            {"APPDATA", std::nullopt},
            {"LOCALAPPDATA", std::nullopt},
            // Nothing leaves the namespace anyway; these keep the agents from trying.
            {"DISABLE_TELEMETRY", "1"},
            {"DISABLE_AUTOUPDATER", "1"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
            {"ANTHROPIC_API_KEY", "dummy"},
            {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
            {"OPENCODE_DISABLE_MODELS_FETCH", "1"},
            {"OPENCODE_DISABLE_DEFAULT_PLUGINS", "1"},
            {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"},
            {"COPILOT_HOME", std::nullopt},
            {"OPENAI_BASE_URL", std::nullopt},
            {"OPENAI_API_KEY", std::nullopt}};
  }

  Result run(std::vector<std::string> argv, const std::string& cwd, Env extra = {},
             std::chrono::seconds timeout = std::chrono::seconds(60)) {
    Env e = env();
    for (auto& [k, v] : extra) e[k] = v;
    e["RUN_IN"] = cwd;
    argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$RUN_IN\" && exec \"$@\"", "sh"});
    auto start = std::chrono::steady_clock::now();
    vanto::testing::Child child(argv, e, tmp / "run.out", tmp / "run.err");
    Result r;
    r.status = child.wait(timeout);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.out = contents(tmp / "run.out");
    r.err = contents(tmp / "run.err");
    return r;
  }
  int sh(const std::string& command, const std::string& cwd) {
    return run({"/bin/sh", "-c", command}, cwd).status.value_or(-1);
  }

  // Runs an agent in the sandbox beside the scripted model playing `script`.
  Result agent(const std::string& script, std::vector<std::string> argv, Env extra = {}) {
    std::string path = tmp / "script.json";
    std::ofstream(path) << script;
    argv.insert(argv.begin(), {src + "/tests/agents/sandbox.sh", path});
    extra["MODEL_LOG"] = tmp / "model.log";
    Result r = run(argv, extra.count("RUN_IN") ? *extra["RUN_IN"] : project, extra);
    EXPECT_EQ(r.status, 0) << r.out << r.err << contents(tmp / "model.log");
    // How long a real agent takes is theirs; on a loaded machine it varies.
    std::cerr << "agent run: " << r.seconds << " s\n";
    return r;
  }

  // opencode's configuration: the scripted model as a provider through the
  // Anthropic SDK it bundles. opencode 1.x installs its plugin package into
  // the folder first, which offline never ends: it finds it there already.
  // Undo snapshots (a git copy of the project after each step) are off: they
  // record nothing that is read here, and cost seconds a run.
  // `more` adds members to the configuration.
  void configureOpencode(const std::string& more = "") {
    std::string dir = home + "/.config/opencode";
    fs::create_directories(dir + "/node_modules");
    std::ofstream(dir + "/opencode.json") << R"({
      "provider": {"fake": {"npm": "@ai-sdk/anthropic", "name": "Fake",
        "options": {"baseURL": "{env:MODEL_URL}/v1", "apiKey": "dummy"},
        "models": {"claude-fake": {"name": "Claude Fake"}, "gpt-5-fake": {"name": "GPT-5 Fake"}}}},
      "model": "fake/claude-fake", "autoupdate": false, "share": "disabled", "snapshot": false)"
                                          << more << "}";
    std::ofstream(dir + "/package.json") << R"({"dependencies":{"@opencode-ai/plugin":"1.19.5"}})";
    std::ofstream(dir + "/package-lock.json")
        << R"({"packages":{"":{"dependencies":{"@opencode-ai/plugin":"1.19.5"}}}})";
  }

  // The rows, one text each: source, tool, app, project, branch, title and
  // session (shortened to its first four characters), by title: events that
  // fall in one second may come in either order.
  std::vector<std::string> rows(const std::string& where = "1", std::string dir = "") {
    std::vector<std::string> out;
    common::Db db;
    if (!db.open((dir.empty() ? data : dir) + "/vanto.db", SQLITE_OPEN_READONLY, nullptr))
      return out;
    common::Stmt q(db, "SELECT source, tool, app, replace(project, '" + home +
                           "', '~'), COALESCE(branch,''), replace(title, '" + home +
                           "', '~'), session FROM heartbeat WHERE " + where +
                           " ORDER BY title, ts");
    while (q.step() == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < 6; ++i) row += q.text(i) + "|";
      out.push_back(row + q.text(6).substr(0, 4));
    }
    return out;
  }
  // After `sessions` opencode sessions: a file counts for the git project it
  // lies in, the prompt and the patched file for the plain folder, by its
  // name; one prompt row per session from each source, since the helper's
  // opening prompt is not the user's.
  void expectProjectsAndOnePromptPerSession(int sessions = 1) {
    common::Db db;
    ASSERT_TRUE(db.open(data + "/vanto.db", SQLITE_OPEN_READONLY, nullptr));
    common::Stmt q(
        db, "SELECT DISTINCT title LIKE '%/demo-proj/%', project_name FROM heartbeat ORDER BY 1");
    std::vector<std::string> projects;
    while (q.step() == SQLITE_ROW) projects.push_back(q.text(0) + " " + q.text(1));
    EXPECT_EQ(projects, (std::vector<std::string>{"0 plain-dir", "1 demo-proj"}));
    common::Stmt prompts(
        db, "SELECT source || ' ' || COUNT(*) FROM heartbeat WHERE title = '' GROUP BY source");
    std::vector<std::string> counts;
    while (prompts.step() == SQLITE_ROW) counts.push_back(prompts.text(0));
    const std::string n = std::to_string(sessions);
    EXPECT_EQ(counts, (std::vector<std::string>{"opencode-db " + n, "opencode-plugin " + n}));
  }

  // One opencode session, after `sessionsBefore` others in the same home.
  void opencodeSession(const OpencodeVersion& v, int sessionsBefore = 0);
  int lastSyncFound = -1;  // events the session's sync-opencode found

  // Waits for the hooks the agents started in the background to finish writing.
  std::vector<std::string> settledRows(size_t atLeast, const std::string& where = "1") {
    std::vector<std::string> last;
    vanto::testing::eventually(
        [&] {
          auto now = rows(where);
          bool settled = now.size() >= atLeast && now == last;
          last = now;
          return settled;
        },
        std::chrono::seconds(15));
    return last;
  }
};

// What two sources of one agent must agree on: which files and prompts, where.
// Not how many rows: a source writes one row per second it saw a file in,
// and the plugin sends what piled up in a minute at once.
inline std::vector<std::string> withoutSourceAndSession(std::vector<std::string> rows) {
  for (auto& r : rows) r = r.substr(r.find('|') + 1, r.rfind('|') - r.find('|') - 1);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

inline std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

}  // namespace realagents
