// `hooks` run in-process; the CLI path it installs is this test program's.
// Installing from the real binary and running what it installed is in
// tests/cli_agent_test.cpp.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "cli/commands/Registry.hpp"
#include "cli/commands/testing/RunCommand.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli {
namespace {
using testing::Outcome;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

class HooksTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv dir{"ZARN_VANTO_DIR", tmp / "data"};
  ScopedEnv shell{"SHELL", "/bin/bash"};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv appdata{"APPDATA", std::nullopt};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv opencodeDB{"OPENCODE_DB", std::nullopt};
  ScopedEnv codexHome{"CODEX_HOME", std::nullopt};
  ScopedEnv geminiHome{"GEMINI_CLI_HOME", std::nullopt};
  ScopedEnv copilotHome{"COPILOT_HOME", std::nullopt};
  // No agent's command is found but those a test puts there.
  ScopedEnv path{"PATH", tmp / "bin"};

  // Both agents installed, as far as their folders tell.
  void SetUp() override {
    for (const char* dir : {".claude", ".config/opencode", "bin"})
      ASSERT_TRUE(common::makeDirs(tmp / dir, 0755, nullptr));
  }

  Outcome run(Args args) {
    args.insert(args.begin(), "hooks");
    return testing::runCommand(Dispatch, args);
  }
};

TEST_F(HooksTest, InstallStatusUninstall) {
  const std::string notInstalled =
      "claude code hooks: not installed\nopencode plugin:   not installed\nshell hook:        not "
      "installed\n";
  EXPECT_EQ(run({}).out, notInstalled);

  Outcome r = run({"install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "claude code: 6 hook(s) added to ~/.claude/settings.json (cli_tests sync-claude)\n"
      "opencode:    plugin written to " +
          tmp / ".config/opencode/plugin/vanto.js" +
          "\n"
          "opencode 2:  plugin written to " +
          tmp / ".config/opencode/plugins/vanto-opencode2.js" +
          "\n"
          "codex:       not found, skipped\n"
          "gemini:      not found, skipped\n"
          "copilot:     not found, skipped\n"
          "qwen:        not found, skipped\n"
          "shell:       hook sourced from " +
          tmp / ".bashrc" +
          "\n"
          "Restart running agents and open a new terminal to pick the hooks up. Run `vanto-cli "
          "sync -v` once to backfill history.\n");
  // Claude Code's hooks count as ours by the name vanto-cli, which this test
  // program lacks: their status and removal are tested with the real binary.
  EXPECT_EQ(run({"status"}).out,
            "claude code hooks: not installed\nopencode plugin:   installed\nshell hook:        "
            "installed\n");
  // One of the two plugins gone (removed by hand, or left by an older vanto-cli).
  for (const auto& [gone, status] :
       {std::pair{tmp / ".config/opencode/plugins/vanto-opencode2.js",
                  "installed for opencode 1.x only"},
        std::pair{tmp / ".config/opencode/plugin/vanto.js", "installed for OpenCode 2 only"}}) {
    std::string kept;
    ASSERT_TRUE(common::readFile(gone, &kept, nullptr));
    ASSERT_TRUE(std::filesystem::remove(gone));
    std::string out = run({"status"}).out;
    EXPECT_NE(out.find(std::string("\nopencode plugin:   ") + status + "\n"), std::string::npos)
        << out;
    ASSERT_TRUE(common::writeFile(gone, kept, 0644, nullptr));
  }

  std::string settings;
  ASSERT_TRUE(common::readFile(tmp / ".claude/settings.json", &settings, nullptr));
  r = run({"install"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "claude code: 0 hook(s) added to ~/.claude/settings.json (cli_tests sync-claude)");
  EXPECT_NE(r.out.find("\nshell:       hook already installed\n"), std::string::npos);
  std::string again;
  ASSERT_TRUE(common::readFile(tmp / ".claude/settings.json", &again, nullptr));
  EXPECT_EQ(again, settings);

  r = run({"uninstall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "removed 0 claude hook(s), the opencode plugin and the shell hook\n");
  EXPECT_EQ(run({"status"}).out, notInstalled);
  EXPECT_FALSE(common::pathExists(tmp / "data/shell-hook.sh"));
}

// An agent that is not installed gets no folder; one found by its command
// alone gets its hooks.
TEST_F(HooksTest, InstallSkipsAgentsThatAreNotThere) {
  struct Case {
    const char* name;
    std::vector<std::string> folders, commands;  // what the agents left
    std::string claude, opencode;                // the lines install prints
  };
  const std::string claudeAdded =
      "claude code: 6 hook(s) added to ~/.claude/settings.json (cli_tests sync-claude)\n";
  const std::string opencodeWritten = "opencode:    plugin written to " +
                                      tmp / ".config/opencode/plugin/vanto.js" +
                                      "\nopencode 2:  plugin written to " +
                                      tmp / ".config/opencode/plugins/vanto-opencode2.js" + "\n";
  const Case cases[] = {
      {"neither", {}, {}, "claude code: not found, skipped\n", "opencode:    not found, skipped\n"},
      {"on PATH only", {}, {"claude", "opencode"}, claudeAdded, opencodeWritten},
      {"opencode's data only",
       {".local/share/opencode"},
       {},
       "claude code: not found, skipped\n",
       opencodeWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* dir : {".claude", ".config", ".local", "bin"})
      std::filesystem::remove_all(tmp / dir);
    ASSERT_TRUE(common::makeDirs(tmp / "bin", 0755, nullptr));
    for (const auto& dir : c.folders) ASSERT_TRUE(common::makeDirs(tmp / dir, 0755, nullptr));
    for (const auto& command : c.commands)
      ASSERT_TRUE(common::writeFile(tmp / ("bin/" + command), "#!/bin/sh\n", 0755, nullptr));
    Outcome r = run({"install"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(c.claude + c.opencode + "codex:       not found, skipped\n" +
                              "gemini:      not found, skipped\ncopilot:     not found, "
                              "skipped\nqwen:        not found, skipped\nshell:       hook",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(common::pathExists(tmp / ".claude"), c.claude == claudeAdded);
    EXPECT_EQ(common::pathExists(tmp / ".config/opencode"), c.opencode == opencodeWritten);
  }
}

// Codex CLI and Gemini CLI, each with a setting and a hook of the user's:
// ours come and go, theirs stay byte for byte; Codex's need the user's trust.
TEST_F(HooksTest, CodexAndGeminiHooks) {
  const std::string codex =
      "{\n  \"hooks\": {\"Stop\": [{\"hooks\": [{\"type\": \"command\", "
      "\"command\": \"notify-me\"}]}]}\n}\n";
  const std::string gemini = "{\n  \"model\": {\"name\": \"m\"}\n}\n";
  ASSERT_TRUE(common::makeDirs(tmp / ".codex", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / ".codex/hooks.json", codex, 0644, nullptr));
  ASSERT_TRUE(common::makeDirs(tmp / ".gemini", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / ".gemini/settings.json", gemini, 0644, nullptr));
  Outcome r = run({"install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("codex:       5 hook(s) added to ~/.codex/hooks.json (cli_tests sync-codex)\n"
                 "             Codex runs them once you trust them: review them with /hooks "
                 "in Codex\n"
                 "gemini:      4 hook(s) added to ~/.gemini/settings.json (cli_tests "
                 "sync-gemini)\n"),
      std::string::npos)
      << r.out;
  std::string out = run({"status"}).out;
  EXPECT_NE(out.find("codex hooks:       installed, not yet trusted in Codex (review them with "
                     "/hooks in Codex)\ngemini hooks:      installed\n"),
            std::string::npos)
      << out;
  r = run({"uninstall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("removed 5 codex hook(s), 4 gemini hook(s)\n"), std::string::npos) << r.out;
  std::string after;
  ASSERT_TRUE(common::readFile(tmp / ".codex/hooks.json", &after, nullptr));
  EXPECT_EQ(after, codex);
  ASSERT_TRUE(common::readFile(tmp / ".gemini/settings.json", &after, nullptr));
  EXPECT_EQ(after, gemini);

  // A settings file that does not parse stops install there, and stays as it is.
  ASSERT_TRUE(common::writeFile(tmp / ".gemini/settings.json", "{\"model\": ", 0644, nullptr));
  r = run({"install"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hooks: " + tmp / ".gemini/settings.json" +
                       " is not valid JSON; it was left as it is\n");
  ASSERT_TRUE(common::readFile(tmp / ".gemini/settings.json", &after, nullptr));
  EXPECT_EQ(after, "{\"model\": ");
}

// GitHub Copilot CLI (hook objects straight under each event, run by bash)
// and Qwen Code (Claude Code's groups), each with a setting and a hook of the
// user's: ours come and go, theirs stay byte for byte. Copilot's hooks go
// into the user's settings, never a repository's .github/hooks.
TEST_F(HooksTest, CopilotAndQwenHooks) {
  const std::string copilot =
      "{\n  \"model\": \"gpt-4.1\",\n  \"hooks\": {\n    \"sessionStart\": [{\"type\": "
      "\"command\", \"bash\": \"echo hi\", \"timeoutSec\": 5}]\n  }\n}\n";
  const std::string qwen =
      "{\n  \"general\": {\"disableAutoUpdate\": true},\n  \"hooks\": {\"Stop\": [{\"matcher\": "
      "\"\", \"hooks\": [{\"type\": \"command\", \"command\": \"notify-me\"}]}]}\n}\n";
  ASSERT_TRUE(common::makeDirs(tmp / ".copilot", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / ".copilot/settings.json", copilot, 0644, nullptr));
  ASSERT_TRUE(common::makeDirs(tmp / ".qwen", 0755, nullptr));
  ASSERT_TRUE(common::writeFile(tmp / ".qwen/settings.json", qwen, 0644, nullptr));
  ASSERT_TRUE(common::makeDirs(tmp / "repo/.github/hooks", 0755, nullptr));
  Outcome r = run({"install"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("copilot:     2 hook(s) added to ~/.copilot/settings.json (cli_tests "
                       "sync-copilot)\nqwen:        4 hook(s) added to ~/.qwen/settings.json "
                       "(cli_tests sync-qwen)\n"),
            std::string::npos)
      << r.out;
  std::string text;
  ASSERT_TRUE(common::readFile(tmp / ".copilot/settings.json", &text, nullptr));
  nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j["model"], "gpt-4.1");
  EXPECT_EQ(j["hooks"]["sessionStart"].size(), 1u);
  ASSERT_EQ(j["hooks"]["postToolUse"].size(), 1u);
  EXPECT_EQ(j["hooks"]["postToolUse"][0]["type"], "command");
  EXPECT_NE(j["hooks"]["postToolUse"][0]["bash"].get<std::string>().find(" sync-copilot --hook"),
            std::string::npos);
  ASSERT_TRUE(common::readFile(tmp / ".qwen/settings.json", &text, nullptr));
  j = nlohmann::json::parse(text);
  EXPECT_EQ(j["hooks"]["Stop"].size(), 2u);
  EXPECT_EQ(j["hooks"]["PostToolUse"][0]["matcher"], "*");
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "repo/.github/hooks"));

  // A second install changes nothing.
  r = run({"install"});
  EXPECT_NE(r.out.find("copilot:     0 hook(s)"), std::string::npos) << r.out;
  std::string out = run({"status"}).out;
  EXPECT_NE(out.find("copilot hooks:     installed\nqwen hooks:        installed\n"),
            std::string::npos)
      << out;
  r = run({"uninstall"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("removed 2 copilot hook(s), 4 qwen hook(s)\n"), std::string::npos) << r.out;
  std::string after;
  ASSERT_TRUE(common::readFile(tmp / ".copilot/settings.json", &after, nullptr));
  EXPECT_EQ(after, copilot);
  ASSERT_TRUE(common::readFile(tmp / ".qwen/settings.json", &after, nullptr));
  EXPECT_EQ(after, qwen);

  // A settings file that does not parse is never written.
  ASSERT_TRUE(common::writeFile(tmp / ".copilot/settings.json", "{\"hooks\": [", 0644, nullptr));
  r = run({"install"});
  EXPECT_EQ(r.status, 2);
  ASSERT_TRUE(common::readFile(tmp / ".copilot/settings.json", &after, nullptr));
  EXPECT_EQ(after, "{\"hooks\": [");
}

TEST_F(HooksTest, InvalidSettingsStopInstallBeforeTheOtherSteps) {
  ASSERT_TRUE(common::writeFile(tmp / ".claude/settings.json", "{\"model\": ", 0644, nullptr));
  Outcome r = run({"install"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("hooks: " + tmp / ".claude/settings.json" + " is not valid JSON: ", 0), 0u)
      << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(common::pathExists(tmp / ".config/opencode/plugin/vanto.js"));
  EXPECT_FALSE(common::pathExists(tmp / ".bashrc"));
  r = run({"uninstall"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("hooks: ", 0), 0u);
}

TEST_F(HooksTest, UnknownSubcommand) {
  Outcome r = run({"reinstall"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "hooks: unknown subcommand \"reinstall\" (install|status|uninstall)\n");
}

}  // namespace
}  // namespace cli
