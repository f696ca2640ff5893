#include "app/core/sampling/Sensing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "app/platform/scripted/ScriptedPlatform.hpp"

namespace app {
namespace {

class SensingTest : public ::testing::Test {
 protected:
  FrontApp app(const char* name, int32_t pid = 10) { return FrontApp{name, "com.example", pid}; }
  // Sets the front application `pid` with `title` and reads its state.
  FrontState read(const FrontApp& front, std::optional<std::string> title) {
    platform.setFront(FrontApplication{front.name, std::nullopt, front.id, front.pid});
    platform.setTitle(std::move(title));
    return sensing.readFrontState(front, {});
  }

  testing::ManualClock clock;
  ScriptedPlatform platform{clock, "/home/u"};
  ProjectCache projects{clock, "/home/u"};
  ProjectPaths paths;
  WarnedGlyphs warned;
  Sensing sensing{platform, clock, projects, paths, warned, "/home/u"};
};

TEST_F(SensingTest, FrontmostAppNameFallsBackToTheBundleLocation) {
  EXPECT_FALSE(sensing.frontmostApp());
  struct Case {
    std::optional<std::string> name, bundle;
    std::optional<std::string> want;
  } cases[] = {
      {"Terminal", "/Applications/Other.app", "Terminal"},
      {std::nullopt, "/Applications/Foo.app", "Foo.app"},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", "/Applications/Foo.app", std::nullopt},  // an empty name is no name
  };
  for (const auto& c : cases) {
    platform.setFront(FrontApplication{c.name, c.bundle, std::nullopt, 42});
    auto front = sensing.frontmostApp();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->name, c.want);
    EXPECT_EQ(front->pid, 42);
    EXPECT_FALSE(front->id);
  }
  FrontState state = sensing.readFrontState(FrontApp{std::nullopt, std::nullopt, 42}, {});
  EXPECT_EQ(state.appName, "unknown");
  EXPECT_EQ(state.appID, "");
}

TEST_F(SensingTest, IdleSecondsAreWholeAndNeverNegative) {
  struct Case {
    double reading;
    int32_t want;
  } cases[] = {
      {3.9, 3},
      {-1, 0},
      {std::nan(""), 0},
      {std::numeric_limits<double>::infinity(), 0},
      {1e12, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    platform.setIdle(c.reading);
    EXPECT_EQ(sensing.idleSeconds(), c.want) << c.reading;
  }
}

TEST_F(SensingTest, EmptyTitleIsRecalledAndAppsWithOneNameShareTheRecall) {
  EXPECT_EQ(read(app("Term", 1), "vim a.txt").rawTitle, "vim a.txt");
  clock.advance(30);
  EXPECT_EQ(read(app("Term", 1), "").rawTitle, "vim a.txt");
  // Another process with the same display name sees the same recalled title.
  EXPECT_EQ(read(app("Term", 2), std::nullopt).rawTitle, "vim a.txt");
  EXPECT_EQ(read(app("Other", 3), std::nullopt).rawTitle, "");
  // Without the accessibility permission no title is read; the recall still serves.
  platform.setTrusted(false);
  EXPECT_EQ(read(app("Term", 1), "vim b.txt").rawTitle, "vim a.txt");
}

TEST_F(SensingTest, GlyphHistoryPerApplicationName) {
  EXPECT_FALSE(read(app("Term"), "⠋ x").agentActive);
  EXPECT_TRUE(read(app("Term"), "⠙ x").agentActive);
  EXPECT_FALSE(read(app("Term"), "⠙ x").agentActive);  // the same frame twice
  EXPECT_FALSE(read(app("Term"), "x").agentActive);    // no glyph forgets the last one
  EXPECT_FALSE(read(app("Term"), "⠋ x").agentActive);
  EXPECT_TRUE(read(app("Term"), "claude ▸ tests").agentActive);  // a running agent by name
}

TEST_F(SensingTest, ToolProjectAndNameFromApplication) {
  paths.rememberProject("/src/myapp");
  FrontState editor = read(app("Code"), "README.md — myapp");
  EXPECT_EQ(editor.tool, "vscode");
  EXPECT_EQ(editor.project, "/src/myapp");
  EXPECT_EQ(editor.title, "README.md — myapp");

  FrontState ide = read(app("PyCharm"), "backend – main.py");
  EXPECT_EQ(ide.tool, "pycharm");
  EXPECT_EQ(ide.ident, (ProjectIdentity{"backend", "", ""}));

  // On Linux the entry's translated name is in no table; its id is.
  FrontState linuxIde =
      read(FrontApp{"PyCharm Community Edition", "jetbrains-pycharm-ce", 11}, "backend – main.py");
  EXPECT_EQ(linuxIde.tool, "pycharm");
  EXPECT_EQ(linuxIde.ident, (ProjectIdentity{"backend", "", ""}));

  FrontState other = read(app("Notes"), "a — b");
  EXPECT_FALSE(other.tool);
  EXPECT_FALSE(other.project);
  EXPECT_TRUE(other.ident.empty());
}

TEST_F(SensingTest, UnknownDecorationOfAnAgentTitleIsReportedOnce) {
  testing::LogCapture log;
  read(app("Term"), "★ Thinking — claude");
  read(app("Term"), "★ Thinking — claude");
  read(app("Term"), "⠋ Thinking — claude");  // a known glyph: nothing to report
  EXPECT_EQ(log.messages(), std::vector<std::string>{
                                "agent gate: claude title starts a segment with unrecognised "
                                "glyph U+2605 (★) — if it animates, add it to isSpinnerGlyph"});
}

}  // namespace
}  // namespace app
