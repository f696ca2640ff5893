#include "cli/agent/HooksClaude.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using nlohmann::json;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

class ClaudeHooks : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv config{"CLAUDE_CONFIG_DIR", std::nullopt};
  std::string settings = tmp / ".claude/settings.json";

  void put(const std::string& text) {
    ASSERT_TRUE(common::makeDirs(tmp / ".claude", 0755, nullptr));
    ASSERT_TRUE(common::writeFile(settings, text, 0600, nullptr));
  }
  std::string text() {
    std::string t;
    common::readFile(settings, &t, nullptr);
    return t;
  }
  json parsed() { return json::parse(text()); }
  int install(const std::string& cli) {
    int changed = -1;
    std::string err;
    EXPECT_TRUE(InstallClaudeHooks(cli, &changed, &err)) << err;
    return changed;
  }
};

json group(const std::string& command) {
  return {{"matcher", ""},
          {"hooks", json::array({{{"type", "command"}, {"command", command}, {"async", true}}})}};
}

TEST_F(ClaudeHooks, FreshInstallWritesTheSixEvents) {
  EXPECT_FALSE(ClaudeHooksInstalled());
  EXPECT_EQ(install("/opt/vanto/vanto-cli"), 6);
  json want = json::object();
  for (const char* ev : kClaudeHookEvents)
    want["hooks"][ev] = json::array({group("/opt/vanto/vanto-cli sync-claude --hook")});
  EXPECT_EQ(parsed(), want);
  EXPECT_TRUE(ClaudeHooksInstalled());
  struct stat st;
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(ClaudeHooks, FileFormat) {
  json j = {{"z", 1}, {"a", {{"y", "<b> & c"}, {"b", json::array({1, 2})}}}, {"é", "ü"}};
  EXPECT_EQ(formatSettings(j),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"y\": \"\\u003cb\\u003e \\u0026 c\"\n"
            "  },\n"
            "  \"z\": 1,\n"
            "  \"é\": \"ü\"\n"
            "}\n");
}

TEST_F(ClaudeHooks, OtherToolsGroupsStayFirst) {
  json other = group("other-tool --log");
  other["matcher"] = "Bash";
  put(json{{"model", "opus"},
           {"hooks", {{"PreToolUse", json::array({other})}, {"Stop", json::array({group("x")})}}}}
          .dump());
  EXPECT_EQ(install("/bin/vanto-cli"), 6);
  json got = parsed();
  EXPECT_EQ(got["model"], "opus");
  EXPECT_EQ(got["hooks"]["PreToolUse"],
            json::array({other, group("/bin/vanto-cli sync-claude --hook")}));
  EXPECT_EQ(got["hooks"]["Stop"], json::array({group("x")}));
  EXPECT_EQ(got["hooks"].size(), 7u);
}

TEST_F(ClaudeHooks, InstallAfterTheCliMovedReplacesOurGroups) {
  put("{}");
  install("/old/place/vanto-cli");
  json other = group("keeper");
  json j = parsed();
  j["hooks"]["PostToolUse"].insert(j["hooks"]["PostToolUse"].begin(), other);
  put(j.dump());
  EXPECT_EQ(install("/new/place/vanto-cli"), 6);
  json got = parsed();
  for (const char* ev : kClaudeHookEvents) {
    json want = json::array({group("/new/place/vanto-cli sync-claude --hook")});
    if (std::string(ev) == "PostToolUse") want.insert(want.begin(), other);
    EXPECT_EQ(got["hooks"][ev], want) << ev;
  }
  EXPECT_EQ(text().find("/old/place"), std::string::npos);
}

TEST_F(ClaudeHooks, SecondInstallChangesNothing) {
  install("/bin/vanto-cli");
  std::string before = text();
  struct timeval old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(::utimes(settings.c_str(), old), 0);
  EXPECT_EQ(install("/bin/vanto-cli"), 0);
  struct stat st;
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000);
  EXPECT_EQ(text(), before);
}

TEST_F(ClaudeHooks, InvalidSettingsAreNeverWritten) {
  for (const std::string bad : {"{\"hooks\": ", "[]", "null", "\"text\"", "  ", "{} {}", "\xff"}) {
    put(bad);
    int n = -1;
    std::string err;
    EXPECT_FALSE(InstallClaudeHooks("/bin/vanto-cli", &n, &err)) << bad;
    EXPECT_TRUE(err.starts_with(settings + " is not valid JSON: ")) << err;
    EXPECT_FALSE(UninstallClaudeHooks(&n, &err)) << bad;
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(text(), bad);
    EXPECT_FALSE(ClaudeHooksInstalled());
  }
}

TEST_F(ClaudeHooks, UninstallKeepsOtherToolsHooks) {
  int n = -1;
  EXPECT_TRUE(UninstallClaudeHooks(&n, nullptr));  // no file: nothing to do
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(common::pathExists(settings));

  put(json{{"hooks", {{"PreToolUse", json::array({group("other")})}, {"Custom", "kept as is"}}}}
          .dump());
  install("/bin/vanto-cli");
  json j = parsed();
  j["hooks"]["Notification"] = json::array({group("/old/vanto-cli sync-claude --hook")});
  put(j.dump());
  ASSERT_TRUE(UninstallClaudeHooks(&n, nullptr));
  EXPECT_EQ(n, 7);
  EXPECT_EQ(
      parsed(),
      (json{{"hooks", {{"PreToolUse", json::array({group("other")})}, {"Custom", "kept as is"}}}}));
  EXPECT_FALSE(ClaudeHooksInstalled());
}

TEST_F(ClaudeHooks, OwnershipOfAGroup) {
  EXPECT_TRUE(isOurClaudeHook(group("/x/vanto-cli sync-claude --hook")));
  EXPECT_TRUE(isOurClaudeHook(group("'/my vanto/cli' sync-claude --hook")));
  EXPECT_FALSE(isOurClaudeHook(group("/x/other sync-claude --hook")));
  EXPECT_FALSE(isOurClaudeHook(group("/x/vanto-cli beat")));
  EXPECT_FALSE(isOurClaudeHook(json::array()));
  EXPECT_FALSE(isOurClaudeHook(json{{"hooks", "vanto sync-claude"}}));
  EXPECT_TRUE(groupHasCommand(group("a b c"), "b c"));
  EXPECT_FALSE(groupHasCommand(json{{"hooks", json::array({{{"command", 5}}})}}, "5"));
}

TEST_F(ClaudeHooks, ConfigDirHoldsTheSettings) {
  ScopedEnv dir("CLAUDE_CONFIG_DIR", tmp / "cc");
  EXPECT_EQ(claudeSettingsPath(), tmp / "cc/settings.json");
  install("/bin/vanto-cli");
  EXPECT_TRUE(common::pathExists(tmp / "cc/settings.json"));
  EXPECT_FALSE(common::pathExists(settings));
}

// Claude Code runs the command through a shell: an awkward install path must
// reach the CLI as one argument and run nothing else.
TEST_F(ClaudeHooks, CommandRunsTheCliWhateverItsPath) {
  EXPECT_EQ(claudeHookCommand("/usr/local/bin/vanto-cli"),
            "/usr/local/bin/vanto-cli sync-claude --hook");
  std::string dir = tmp / "it's my \"$HOME\" `touch pwned` dir";
  ASSERT_TRUE(common::makeDirs(dir, 0755, nullptr));
  std::string cli = dir + "/vanto-cli";
  std::string record = tmp / "args.txt";
  ASSERT_TRUE(
      common::writeFile(cli, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\n", 0755, nullptr));
  install(cli);
  std::string command = parsed()["hooks"]["SessionEnd"][0]["hooks"][0]["command"];
  EXPECT_TRUE(isOurClaudeHook(group(command)));
  std::string run = "cd '" + tmp.path() + "' && /bin/sh -c \"$CMD\"";
  ScopedEnv cmd("CMD", command);
  ASSERT_EQ(std::system(run.c_str()), 0) << command;
  std::string args;
  ASSERT_TRUE(common::readFile(record, &args, nullptr));
  EXPECT_EQ(args, "sync-claude|--hook|");
  EXPECT_FALSE(common::pathExists(tmp / "pwned"));
  EXPECT_EQ(install(cli), 0);  // found again as current
}

TEST_F(ClaudeHooks, TextEditingAlone) {
  std::string out, err;
  int n = 0;
  ASSERT_TRUE(installClaudeHooksText("", "/x/vanto-cli", &out, &n, &err));
  EXPECT_EQ(n, 6);
  std::string again;
  ASSERT_TRUE(installClaudeHooksText(out, "/x/vanto-cli", &again, &n, &err));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(again, "");
  ASSERT_TRUE(uninstallClaudeHooksText(out, &again, &n, &err));
  EXPECT_EQ(n, 6);
  EXPECT_EQ(again, "{\n  \"hooks\": {}\n}\n");
  // "hooks" of another type is replaced on install, left alone on uninstall.
  ASSERT_TRUE(installClaudeHooksText("{\"hooks\": [1]}", "/x/vanto-cli", &out, &n, &err));
  EXPECT_EQ(n, 6);
  ASSERT_TRUE(uninstallClaudeHooksText("{\"hooks\": [1]}", &out, &n, &err));
  EXPECT_EQ(out, "{\n  \"hooks\": [\n    1\n  ]\n}\n");
}

}  // namespace
}  // namespace cli::agent
