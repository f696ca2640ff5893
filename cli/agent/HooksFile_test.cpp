#include "cli/agent/HooksFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/agent/HooksCodex.hpp"
#include "cli/agent/HooksGemini.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

std::string read(const std::string& path) {
  std::string text;
  common::readFile(path, &text, nullptr);
  return text;
}
void write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class HooksFileTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv codexHome{"CODEX_HOME", std::nullopt};
  ScopedEnv geminiHome{"GEMINI_CLI_HOME", std::nullopt};
};

// Whatever the user's file holds, our groups come and go without a trace:
// after install and uninstall it is byte for byte what it was. (An empty
// "hooks" or an empty list of an event we use is the one thing that goes with
// ours: it cannot be told from one we made.)
TEST_F(HooksFileTest, UsersFileComesBackByteForByte) {
  const char* files[] = {
      "",
      "{}\n",
      "{\n  \"model\": {\"name\": \"x\"}\n}\n",
      "{\n\t\"hooks\": {\n\t\t\"Stop\": [{\"hooks\": []}]\n\t},\n\t\"x\": 1\n}\n",
      // A hook of the user's on an event we use, and one on an event we do not.
      "{\n    \"hooks\": {\n        \"PostToolUse\": [\n            {\"matcher\": \"Bash\", "
      "\"hooks\": "
      "[{\"type\": \"command\", \"command\": \"lint\"}]}\n        ],\n        \"PreToolUse\": "
      "[{\"hooks\": [{\"type\": \"command\", \"command\": \"guard\"}]}]\n    }\n}\n",
      // Gemini CLI allows comments in its settings.
      "{\n  // mine\n  \"ui\": {\"theme\": \"dark\"}, /* two */ \"hooks\": {\"AfterTool\": "
      "[{\"hooks\": "
      "[{\"name\": \"fmt\", \"type\": \"command\", \"command\": \"fmt\"}]}]}\n}\n",
  };
  for (auto make : {codexHooksFile, geminiHooksFile}) {
    HooksFile f = make("/opt/vanto/vanto-cli");
    for (const std::string original : files) {
      if (original.empty())
        fs::remove(f.path);
      else
        write(f.path, original);
      int changed = 0, removed = 0;
      std::string err;
      ASSERT_TRUE(InstallHooksFile(f, &changed, &err)) << err << original;
      EXPECT_EQ(changed, static_cast<int>(f.edit.events.size())) << original;
      std::string installed = read(f.path);
      EXPECT_FALSE(nlohmann::json::parse(installed, nullptr, false, true).is_discarded())
          << installed;
      EXPECT_EQ(HooksFileGroups(f).size(), f.edit.events.size()) << installed;
      // Installed again: nothing to do, nothing written.
      ASSERT_TRUE(InstallHooksFile(f, &changed, &err));
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(read(f.path), installed);
      ASSERT_TRUE(UninstallHooksFile(f, &removed, &err)) << err;
      EXPECT_EQ(removed, static_cast<int>(f.edit.events.size()));
      EXPECT_EQ(read(f.path), original.empty() ? "{}\n" : original) << f.agent << installed;
    }
  }
}

TEST_F(HooksFileTest, AMovedCliReplacesOurOlderGroupsOnly) {
  HooksFile old = codexHooksFile("/old/vanto-cli"), now = codexHooksFile("/new/vanto-cli");
  write(now.path, R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "mine"}]}]}})");
  int changed = 0;
  std::string err;
  ASSERT_TRUE(InstallHooksFile(old, &changed, &err));
  ASSERT_TRUE(InstallHooksFile(now, &changed, &err));
  EXPECT_EQ(changed, 5);
  auto groups = HooksFileGroups(now);
  ASSERT_EQ(groups.size(), 5u);
  for (const auto& g : groups) EXPECT_TRUE(g.current) << g.event;
  std::string text = read(now.path);
  EXPECT_EQ(text.find("/old/"), std::string::npos);
  EXPECT_NE(text.find("\"mine\""), std::string::npos);
}

TEST_F(HooksFileTest, AFileThatDoesNotParseIsLeftAlone) {
  for (auto make : {codexHooksFile, geminiHooksFile}) {
    HooksFile f = make("/opt/vanto-cli");
    for (const std::string bad : {"{\"hooks\": [", "[1, 2]", "{\"hooks\": []}"}) {
      write(f.path, bad);
      int n = 0;
      std::string err;
      EXPECT_FALSE(InstallHooksFile(f, &n, &err)) << bad;
      EXPECT_NE(err.find(f.path), std::string::npos) << err;
      EXPECT_EQ(read(f.path), bad);
      if (bad != "{\"hooks\": []}") EXPECT_FALSE(UninstallHooksFile(f, &n, &err)) << bad;
      EXPECT_EQ(read(f.path), bad);
    }
  }
}

// Trust is the user's to give in Codex; we only read whether every group of
// ours has it.
TEST_F(HooksFileTest, CodexTrustIsReadFromItsConfig) {
  HooksFile f = codexHooksFile("/opt/vanto-cli");
  write(f.path, R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "mine"}]}]}})");
  int n = 0;
  std::string err;
  ASSERT_TRUE(InstallHooksFile(f, &n, &err));
  EXPECT_FALSE(CodexHooksTrusted(f));
  std::string config = "model = \"m\"\n";
  for (const auto& g : HooksFileGroups(f)) {
    EXPECT_FALSE(CodexHooksTrusted(f));
    config += "\n[hooks.state.\"" + f.path + ":" + g.event + ":" + std::to_string(g.index) +
              ":0\"]\ntrusted_hash = \"sha256:ab\"\n";
    write(tmp / ".codex/config.toml", config);
  }
  EXPECT_TRUE(CodexHooksTrusted(f));
  // Our Stop group is the second of its event: a trust of the first is the user's hook's.
  write(tmp / ".codex/config.toml",
        std::string(config).replace(config.find(":Stop:1:"), 8, ":Stop:0:"));
  EXPECT_FALSE(CodexHooksTrusted(f));
}

}  // namespace
}  // namespace cli::agent
