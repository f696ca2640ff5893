// The real vanto-cli binary where the process boundary matters for the agent
// adapters: the hook's payload on standard input (also one that never ends),
// and the hooks `hooks install` writes, run the way Claude Code and an
// interactive shell run them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/Files.hpp"
#include "common/Sqlite.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using vanto::testing::contents;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

struct Result {
  std::optional<int> status;
  std::string out, err;
  std::chrono::milliseconds took{0};
};

class CliAgent : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string home = tmp / "home";
  std::string data = tmp / "data";
  std::string bin = fs::canonical(std::string(VANTO_BIN_DIR) + "/vanto-cli").string();
  std::string projects = home + "/.claude/projects/-home-dev-src-demo-proj";
  std::string transcript = projects + "/af64cef7-948b-4ca8-b417-2a44f363a11b.jsonl";

  void SetUp() override {
    fs::create_directories(home + "/.claude");
    fs::copy(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/claude-projects",
             home + "/.claude/projects", fs::copy_options::recursive);
  }

  // Runs `argv` (the CLI when it starts with a subcommand) through /bin/sh with
  // `input` as standard input.
  Result run(const std::string& command, const std::string& input,
             std::map<std::string, std::optional<std::string>> env = {}) {
    env.emplace("HOME", home);
    env.emplace("ZARN_VANTO_DIR", data);
    env.emplace("ZARN_VANTO_STANDALONE", "1");
    env.emplace("ZARN_VANTO_DEBUG", std::nullopt);
    env.emplace("CLAUDE_CONFIG_DIR", std::nullopt);
    env.emplace("XDG_CONFIG_HOME", std::nullopt);
    env.emplace("SHELL", "/bin/bash");
    env["CMD"] = command;
    env["IN"] = input;
    auto start = std::chrono::steady_clock::now();
    vanto::testing::Child child({"/bin/sh", "-c", "eval \"$CMD\" < \"$IN\""}, env, tmp / "out",
                                tmp / "err");
    Result r;
    r.status = child.wait(std::chrono::seconds(30));
    r.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    r.out = contents(tmp / "out");
    r.err = contents(tmp / "err");
    return r;
  }
  std::string cli(const std::string& args) { return "'" + bin + "' " + args; }

  // The payload Claude Code gave the hook, pointed at this test's transcript.
  std::string payload(const std::string& recorded) {
    std::string text =
        contents(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/claude-hooks/" + recorded);
    const std::string from =
        "/home/dev/.claude/projects/-home-dev-src-demo-proj/"
        "c122211f-3370-40f5-a514-bd2f20ce2595.jsonl";
    text.replace(text.find(from), from.size(), transcript);
    std::string path = tmp / recorded;
    common::writeFile(path, text, 0644, nullptr);
    return path;
  }

  std::vector<std::string> rows() {
    common::Db db;
    if (!db.open(data + "/vanto.db", SQLITE_OPEN_READONLY, nullptr)) return {};
    common::Stmt q(db, "SELECT source || '|' || title FROM heartbeat ORDER BY ts, title");
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    return out;
  }
};

TEST_F(CliAgent, HookPayloadOnStandardInput) {
  Result r = run(cli("sync-claude --hook -v"), payload("02-UserPromptSubmit.json"));
  ASSERT_EQ(r.status, 0) << r.err;
  // The session's transcript and its sub-agent's, nothing else.
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 6 event(s) found, 4 new\n");
  EXPECT_EQ(rows(),
            (std::vector<std::string>{
                "claude-transcript|", "claude-transcript|/home/dev/src/demo-proj/NOTES.md",
                "claude-transcript|/home/dev/src/demo-proj/hello.py", "claude-transcript|"}));
  // The next event of the session within the minute: nothing read, nothing said.
  r = run(cli("sync-claude --hook -v"), payload("04-PostToolUse-Write.json"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  r = run(cli("sync-claude --hook -v"), payload("18-SessionEnd.json"));
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 0 event(s) found, 0 new\n");
}

TEST_F(CliAgent, InputThatNeverEndsTurnsIntoAFullScan) {
  std::string fifo = tmp / "stdin.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing and never written: the hook's reader waits forever.
  int writer = ::open(fifo.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  Result r = run(cli("sync-claude --hook -v"), fifo);
  ::close(writer);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 6 event(s) found, 4 new\n");
  EXPECT_GE(r.took, std::chrono::milliseconds(1900));
  EXPECT_LT(r.took, std::chrono::seconds(15));
}

TEST_F(CliAgent, InstalledHooksRunTheInstallingBinary) {
  fs::create_directories(home + "/.config/opencode");
  std::string empty = tmp / "empty";
  common::writeFile(empty, "", 0644, nullptr);
  Result r = run(cli("hooks install"), empty);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "claude code: 6 hook(s) added to ~/.claude/settings.json (vanto-cli sync-claude)");
  EXPECT_EQ(
      run(cli("hooks"), empty).out,
      "claude code hooks: installed\nopencode plugin:   installed\nshell hook:        installed\n");

  // Claude Code runs the command through a shell with the payload on standard input.
  std::string settings = contents(home + "/.claude/settings.json");
  std::string command = bin + " sync-claude --hook";
  EXPECT_NE(settings.find("\"command\": \"" + command + "\""), std::string::npos) << settings;
  r = run(command + " -v", payload("02-UserPromptSubmit.json"));
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 6 event(s) found, 4 new\n");

  // The plugin names the same binary.
  std::string plugin = contents(home + "/.config/opencode/plugin/vanto.js");
  EXPECT_NE(plugin.find("const CLI = \"" + bin + "\";"), std::string::npos);

  // A prompt of an interactive bash that sources its rc file runs `beat`.
  std::string commands = tmp / "commands";
  common::writeFile(commands, "cd \"$HOME\"\nexit\n", 0644, nullptr);
  r = run("/bin/bash --noprofile --rcfile \"$HOME/.bashrc\" -i", commands, {{"PS1", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(vanto::testing::eventually([&] {
    for (const auto& row : rows())
      if (row == "shell|" + home) return true;
    return false;
  })) << contents(tmp / "err");

  r = run(cli("hooks uninstall"), empty);
  EXPECT_EQ(r.out, "removed 6 claude hook(s), the opencode plugin and the shell hook\n");
  EXPECT_EQ(
      run(cli("hooks status"), empty).out,
      "claude code hooks: not installed\nopencode plugin:   not installed\nshell hook:        "
      "not installed\n");
}

// Hooks installed by a vanto-cli elsewhere (an older install, a build tree)
// keep running that one; the status of this one says so, and install moves
// them over.
TEST_F(CliAgent, StatusNamesTheVantoCliTheHooksRun) {
  fs::create_directories(home + "/.config/opencode");
  std::string empty = tmp / "empty";
  common::writeFile(empty, "", 0644, nullptr);
  ASSERT_EQ(run(cli("hooks install"), empty).status, 0);
  const std::string moved = tmp / "moved/vanto-cli";
  fs::create_directories(tmp / "moved");
  fs::copy_file(bin, moved);
  const std::string status = "'" + moved + "' hooks status";

  Result r = run(status, empty);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "claude code hooks: installed, running " + bin +
                       "\nopencode plugin:   installed, running " + bin +
                       "\nshell hook:        installed, running " + bin + "\nThis is " + moved +
                       ": `" + moved + " hooks install` points them here.\n");

  ASSERT_EQ(run("'" + moved + "' hooks install", empty).status, 0);
  EXPECT_EQ(
      run(status, empty).out,
      "claude code hooks: installed\nopencode plugin:   installed\nshell hook:        installed\n");
}

}  // namespace
