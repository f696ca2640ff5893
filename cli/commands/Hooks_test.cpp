// `hooks` run in-process; the CLI path it installs is this test program's.
// Installing from the real binary and running what it installed is in
// tests/cli_agent_test.cpp.

#include <gtest/gtest.h>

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
    EXPECT_EQ(r.out.rfind(c.claude + c.opencode + "shell:       hook", 0), 0u) << r.out;
    EXPECT_EQ(common::pathExists(tmp / ".claude"), c.claude == claudeAdded);
    EXPECT_EQ(common::pathExists(tmp / ".config/opencode"), c.opencode == opencodeWritten);
  }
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
