// The real Claude Code, opencode 1.x and OpenCode 2 (fetched by
// scripts/fetch-agents.sh) driven by a scripted model on loopback, in a
// network namespace of their own, with vanto-cli's hooks installed: every row
// they leave in the database is checked. Each scenario runs the agents with a
// sandbox HOME and an installed vanto-cli whose path holds a space and quotes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Files.hpp"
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
    fs::create_directories(home + "/.claude");
    fs::create_directories(home + "/.config/opencode");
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
            {"OPENCODE_DISABLE_LSP_DOWNLOAD", "1"}};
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
std::vector<std::string> withoutSourceAndSession(std::vector<std::string> rows) {
  for (auto& r : rows) r = r.substr(r.find('|') + 1, r.rfind('|') - r.find('|') - 1);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += r + "\n";
  return out;
}

TEST_F(RealAgents, ClaudeCode) {
  std::string claude = agents["claude"];
  ASSERT_FALSE(claude.empty());
  const std::string script = R"({
    "main": [
      [{"text": "Creating it."}, {"tool": "Write", "input": {"file_path": ")" +
                             project +
                             R"(/hello.py", "content": "print('hi')\n"}}],
      [{"tool": "Edit", "input": {"file_path": ")" +
                             project +
                             R"(/hello.py", "old_string": "hi", "new_string": "hello"}}],
      [{"tool": "Agent", "input": {"description": "Write notes", "prompt": "SCENARIO:sub Write NOTES.md.", "subagent_type": "general-purpose"}}],
      [{"tool": "Bash", "input": {"command": "ls", "description": "List files"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "Write", "input": {"file_path": ")" +
                             project +
                             R"(/NOTES.md", "content": "# Notes\n"}}],
      [{"text": "Notes written."}]
    ]
  })";
  std::vector<std::string> args = {claude, "--allowedTools", "Write,Edit,Bash,Agent,Task,Read"};
  auto with = [&](std::vector<std::string> more) {
    auto a = args;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  agent(script, with({"-p", "SCENARIO:main Please create hello.py and ask a helper for notes."}));
  agent(script, with({"--continue", "-p", "/compact"}));
  // The compaction happened: its summary is in the transcript.
  std::string transcripts;
  for (const auto& dir : fs::directory_iterator(home + "/.claude/projects"))
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.path().extension() == ".jsonl") transcripts += contents(f.path());
  EXPECT_NE(transcripts.find("\"isCompactSummary\":true"), std::string::npos);
  // Claude Code told the session when its sub-agent finished, in a user line of its own.
  EXPECT_NE(transcripts.find("<task-notification>"), std::string::npos);

  // The typed prompt and the files the session and its sub-agent wrote; no
  // row for /compact, its summary or the sub-agent's prompt. (The write and
  // the edit of hello.py are one row when they fall in one second.)
  std::vector<std::string> hooked = settledRows(3);
  const std::string row = "claude-transcript|claude|Claude Code|~/src/demo-proj|feature/login|";
  ASSERT_FALSE(hooked.empty());
  const std::string session = hooked[0].substr(hooked[0].size() - 4);
  std::vector<std::string> distinct = hooked;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(joined(distinct), row + "|" + session + "\n" +                              //
                                  row + "~/src/demo-proj/NOTES.md|" + session + "\n" +  //
                                  row + "~/src/demo-proj/hello.py|" + session + "\n");

  // A backfill from the transcripts into a fresh data folder gives the same
  // rows; into this one, nothing new.
  Result r = run({cli, "sync-claude", "-v"}, home, {{"ZARN_VANTO_DIR", tmp / "data2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows("1", tmp / "data2"), hooked);
  r = run({cli, "sync-claude", "-v"}, home);
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 0 event(s) found, 0 new\n");
  EXPECT_EQ(rows(), hooked);
}

// One session, started in a folder that is no git repository, with a
// GPT-5-family model, which gets the patch tool; its helper runs Claude and
// writes into the git project with write and edit. The typed prompt comes once
// (no helper's, no idle session's) and every written file, the patch tool's
// included, all from the session's folder; opencode's database says the same.
void RealAgents::opencodeSession(const OpencodeVersion& v, int sessionsBefore) {
  std::string opencode = agents[v.binary];
  ASSERT_FALSE(opencode.empty());
  const size_t rowsBefore = rows().size();
  configureOpencode(R"(, "agent": {"general": {"model": "fake/claude-fake"}},
                        "permission": {"external_directory": "allow"})");
  std::string plain = home + "/src/plain-dir";
  fs::create_directories(plain);
  auto file = [&](const std::string& path) {
    return "\"" + v.pathKey + "\": \"" + project + "/" + path + "\"";
  };
  const std::string script = R"({
    "main": [
      [{"text": "Patching."}, {"tool": ")" +
                             v.patchTool +
                             R"(", "input": {"patchText": "*** Begin Patch\n*** Add File: )" +
                             plain +
                             R"(/PATCHED.txt\n+patched line\n*** End Patch"}}],
      [)" + v.helperCall + R"("prompt": "SCENARIO:sub Write hello.py and NOTES.md."}}],
      [{"tool": "bash", "input": {"command": "ls", "description": "List files"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"text": "Creating it."}, {"tool": "write", "input": {)" +
                             file("hello.py") + R"(, "content": "print('hi')\n"}}],
      [{"tool": "edit", "input": {)" +
                             file("hello.py") + R"(, "oldString": "hi", "newString": "hello"}}],
      [{"tool": "write", "input": {)" +
                             file("NOTES.md") + R"(, "content": "# Notes\n"}}],
      [{"text": "Written."}]
    ]
  })";
  std::vector<std::string> argv{opencode, "run"};
  argv.insert(argv.end(), v.runArgs.begin(), v.runArgs.end());
  argv.insert(argv.end(), {"-m", "fake/gpt-5-fake", "SCENARIO:main Patch it and ask a helper."});
  agent(script, argv, {{"RUN_IN", plain}});
  const std::string expected =
      "opencode|opencode|~/src/plain-dir||\n"
      "opencode|opencode|~/src/plain-dir|feature/login|~/src/demo-proj/NOTES.md\n"
      "opencode|opencode|~/src/plain-dir|feature/login|~/src/demo-proj/hello.py\n"
      "opencode|opencode|~/src/plain-dir||~/src/plain-dir/PATCHED.txt\n";
  EXPECT_EQ(joined(withoutSourceAndSession(settledRows(rowsBefore + 4))), expected);
  Result r = run({cli, "sync-opencode", "-v"}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  lastSyncFound = std::atoi(r.err.c_str() + r.err.find(' '));
  EXPECT_EQ(joined(withoutSourceAndSession(rows("source = 'opencode-db'"))), expected);
  expectProjectsAndOnePromptPerSession(sessionsBefore + 1);
}

const OpencodeVersion kOpencode1{
    "opencode1",
    "apply_patch",
    "filePath",
    R"({"tool": "task", "input": {"description": "Write hello", "subagent_type": "general", )",
    {}};
// --standalone: without it `opencode run` leaves a background service running.
const OpencodeVersion kOpencode2{
    "opencode2",
    "patch",
    "path",
    R"({"tool": "subagent", "input": {"description": "Write hello", "agent": "general", )",
    {"--standalone"}};

TEST_F(RealAgents, Opencode1) {
  opencodeSession(kOpencode1);
}

TEST_F(RealAgents, Opencode2) {
  opencodeSession(kOpencode2);
}

// A machine that upgraded: a session of opencode 1.x, a sync, then OpenCode 2
// in the same home. OpenCode 2 keeps the 1.x tables in the same database and
// copies their messages into its own; every session still counts once, and
// each schema goes on from its own cutoff.
TEST_F(RealAgents, OpencodeUpgradedFrom1To2) {
  opencodeSession(kOpencode1);
  const int found1 = lastSyncFound;
  // The second session stands for one started later: `beat` records one
  // prompt a minute per folder, and its rate limit would drop this one.
  for (const auto& f : fs::directory_iterator(data + "/state"))
    if (f.path().filename().string().rfind("beat-", 0) == 0) fs::remove(f.path());
  opencodeSession(kOpencode2, 1);
  // The same session's events, none of the 1.x session's again.
  EXPECT_GT(found1, 0);
  EXPECT_EQ(lastSyncFound, found1);

  common::Db db;
  const std::string path = home + "/.local/share/opencode/opencode.db";
  ASSERT_TRUE(db.open(path, SQLITE_OPEN_READONLY, nullptr));
  common::Stmt copied(
      db,
      "SELECT (SELECT COUNT(*) FROM session_v2), "
      "(SELECT COUNT(*) FROM session_message WHERE id IN (SELECT id FROM message))");
  ASSERT_TRUE(copied.ok()) << copied.error();
  ASSERT_EQ(copied.step(), SQLITE_ROW);
  EXPECT_GT(copied.int64(0), 2) << "sessions of both lines";
  EXPECT_GT(copied.int64(1), 0) << "the 1.x messages copied into the 2.x tables";

  std::string state = contents(data + "/state/opencode-state.json");
  EXPECT_NE(state.find("\"after_ms\": 1"), std::string::npos) << state;
  EXPECT_NE(state.find("\"v2_after_ms\": 1"), std::string::npos) << state;
  Result again = run({cli, "sync-opencode", "-v"}, home);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "sync-opencode: 0 event(s) found, 0 new\n");
}

}  // namespace
