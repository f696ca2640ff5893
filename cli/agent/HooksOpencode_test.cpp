#include "cli/agent/HooksOpencode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "common/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

// A folder name that breaks anything inserting it verbatim into code.
const std::string kAwkward = "it's a \"$dir\" `x` \\ back";

TEST(OpencodePlugin, ConfigFolder) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp / "home");
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt), appdata("APPDATA", std::nullopt);
  EXPECT_EQ(opencodePluginPath(), tmp / "home/.config/opencode/plugin/vanto.js");
  {
    ScopedEnv a("APPDATA", tmp / "roaming");  // no opencode folder there
    EXPECT_EQ(opencodeConfigDir(), tmp / "home/.config/opencode");
    ASSERT_TRUE(common::makeDirs(tmp / "roaming/opencode", 0755, nullptr));
    EXPECT_EQ(opencodeConfigDir(), tmp / "roaming/opencode");
    ScopedEnv x("XDG_CONFIG_HOME", tmp / "xdg");
    EXPECT_EQ(opencodeConfigDir(), tmp / "xdg/opencode");
  }
}

TEST(OpencodePlugin, InstallStatusUninstall) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path());
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt), appdata("APPDATA", std::nullopt);
  auto installed = [] {
    auto p = OpencodePluginInstalled();
    return std::pair{p.v1, p.v2};
  };
  EXPECT_EQ(installed(), std::pair(false, false));
  EXPECT_TRUE(UninstallOpencodePlugin(nullptr));  // nothing there: no error

  std::string path, path2, err;
  ASSERT_TRUE(InstallOpencodePlugin("/usr/local/bin/vanto-cli", &path, &path2, &err)) << err;
  EXPECT_EQ(path, tmp / ".config/opencode/plugin/vanto.js");
  EXPECT_EQ(path2, tmp / ".config/opencode/plugins/vanto-opencode2.js");
  EXPECT_EQ(installed(), std::pair(true, true));
  for (const auto& [file, form] :
       {std::pair{path, "export const Vanto"}, std::pair{path2, "export default {"}}) {
    std::string text;
    ASSERT_TRUE(common::readFile(file, &text, nullptr));
    EXPECT_NE(text.find("const CLI = \"/usr/local/bin/vanto-cli\";"), std::string::npos);
    EXPECT_NE(text.find(form), std::string::npos) << file;
    EXPECT_EQ(text.find("__VANTO_ZARN__"), std::string::npos);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
  std::string text;

  ASSERT_TRUE(InstallOpencodePlugin("/elsewhere/vanto-cli", &path, &path2, &err));  // replaces
  ASSERT_TRUE(common::readFile(path, &text, nullptr));
  EXPECT_NE(text.find("\"/elsewhere/vanto-cli\""), std::string::npos);

  ASSERT_TRUE(UninstallOpencodePlugin(&err)) << err;
  EXPECT_EQ(installed(), std::pair(false, false));
}

// The plugin as opencode loads it, run by Node against a fake CLI installed
// under an awkward path.
TEST(OpencodePlugin, BehavesInNode) {
  TempDir tmp;
  ScopedEnv xdg("XDG_CONFIG_HOME", tmp / "config");
  std::string dir = tmp / kAwkward;
  ASSERT_TRUE(common::makeDirs(dir, 0755, nullptr));
  std::string fake = dir + "/vanto-cli";
  ASSERT_TRUE(common::writeFile(fake,
                                "#!/bin/sh\n"
                                "line=''\n"
                                "for a in \"$@\"; do line=\"$line$a$(printf '\\037')\"; done\n"
                                "printf '%s\\n' \"$line\" >> \"$CALLS\"\n",
                                0755, nullptr));
  std::string plugin, plugin2, missing, missing2, err;
  ASSERT_TRUE(InstallOpencodePlugin(fake, &plugin, &plugin2, &err)) << err;
  // Node reads a .js file as a module only when its package says so; opencode always does.
  for (const char* folder : {"plugin", "plugins"})
    ASSERT_TRUE(
        common::writeFile(tmp / (std::string("config/opencode/") + folder + "/package.json"),
                          "{\"type\": \"module\"}", 0644, nullptr));
  {
    ScopedEnv x("XDG_CONFIG_HOME", tmp / "broken");
    ASSERT_TRUE(InstallOpencodePlugin(dir + "/no-such-cli", &missing, &missing2, &err)) << err;
    for (const char* folder : {"plugin", "plugins"})
      ASSERT_TRUE(
          common::writeFile(tmp / (std::string("broken/opencode/") + folder + "/package.json"),
                            "{\"type\": \"module\"}", 0644, nullptr));
  }
  std::string src = VANTO_SOURCE_DIR;
  vanto::testing::Child node(
      {"/usr/bin/env", "node", "--test", src + "/cli/agent/opencode_plugin_test.mjs"},
      {{"PLUGIN", plugin},
       {"PLUGIN2", plugin2},
       {"MISSING_CLI", missing},
       {"MISSING_CLI2", missing2},
       {"CALLS", tmp / "calls.txt"},
       {"RECORDED", src + "/tests/fixtures/agents/opencode/plugin-events.jsonl"}},
      tmp / "out.txt", tmp / "err.txt");
  auto status = node.wait(std::chrono::seconds(60));
  std::string out, errText;
  common::readFile(tmp / "out.txt", &out, nullptr);
  common::readFile(tmp / "err.txt", &errText, nullptr);
  ASSERT_TRUE(status.has_value()) << out << errText;
  EXPECT_EQ(*status, 0) << out << errText;
  EXPECT_NE(out.find("# fail 0"), std::string::npos) << out;
}

}  // namespace
}  // namespace cli::agent
