#include "app/core/sampling/AppIDs.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(AppIDs, ApplicationsAreKnownByNameOrByIdentifier) {
  using O = std::optional<std::string>;
  struct Case {
    const char* name;
    const char* id;
    bool terminal;
    bool jetBrains;
    O tool;
  } cases[] = {
      // the Mac: by name, whatever the identifier
      {"iTerm2", "com.googlecode.iterm2", true, false, std::nullopt},
      {"Code", "com.microsoft.VSCode", false, false, "vscode"},
      {"GoLand", "com.jetbrains.goland", false, true, "goland"},
      // Linux: by desktop-entry id, whatever the translated name
      {"Terminal", "org.gnome.Terminal", true, false, std::nullopt},
      {"Konsole", "org.kde.konsole", true, false, std::nullopt},
      {"XTerm", "debian-xterm", true, false, std::nullopt},
      {"Ghostty", "com.mitchellh.ghostty", true, false, std::nullopt},
      {"Code - OSS", "code", false, false, "vscode"},
      {"Code - OSS", "code_code", false, false, "vscode"},
      {"VSCodium", "com.vscodium.codium", false, false, "vscode"},
      {"Cursor Editor", "cursor", false, false, "cursor"},
      {"PyCharm Community Edition", "jetbrains-pycharm-ce", false, true, "pycharm"},
      {"IntelliJ IDEA Ultimate", "com.jetbrains.IntelliJ-IDEA-Ultimate", false, true, "intellij"},
      {"Rider", "rider_rider", false, true, "rider"},
      // neither
      {"Firefox", "firefox", false, false, std::nullopt},
      {"Terminal", "", true, false, std::nullopt},
      {"Terminal ", "ORG.GNOME.TERMINAL", false, false, std::nullopt},  // ids are exact
      {"", "", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.id);
    EXPECT_EQ(isTerminalApp(c.name, c.id), c.terminal);
    EXPECT_EQ(isJetBrainsApp(c.name, c.id), c.jetBrains);
    EXPECT_EQ(appTool(c.name, c.id), c.tool);
  }
}

TEST(AppIDs, EveryJetBrainsIdNamesAJetBrainsTool) {
  for (const std::string& id : jetBrainsAppIDs()) {
    auto tool = editorAppIDs().find(id);
    ASSERT_NE(tool, editorAppIDs().end()) << id;
    bool named = false;
    for (const auto& [name, fallback] : appToolFallback())
      named |= fallback == tool->second && isJetBrainsApp(name);
    EXPECT_TRUE(named) << id << " -> " << tool->second;
  }
}

}  // namespace
}  // namespace app
