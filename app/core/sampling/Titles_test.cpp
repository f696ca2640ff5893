#include "app/core/sampling/Titles.hpp"

#include <gtest/gtest.h>

#include "app/core/testing/LogCapture.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

void makeDir(const std::string& path) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(path, 0755, &err)) << err;
}

TEST(AgentState, Examples) {
  struct Case {
    std::string title;
    std::string normalized;
    std::optional<char32_t> glyph;
    bool running;
  } cases[] = {
      {"\u2733 Fix flaky tests", "Fix flaky tests", U'\u2733', false},
      {"\u2819 Fix flaky tests", "Fix flaky tests", U'\u2819', false},
      {"api \u2014 \u280B claude \u25B8 writing tests", "api \u2014 claude", U'\u280B', true},
      {"Code \u25B8 README.md", "Code", std::nullopt, false},
      // A glyph with a variation selector is another character, not a status glyph.
      {"\u2733\uFE0F Fix", "\u2733\uFE0F Fix", std::nullopt, false},
      {"", "", std::nullopt, false},
      {"\u00B7\u00B7 done", "done", U'\u00B7', false},
      {"\u280B \u2014 x", " \u2014 x", U'\u280B', false},
      // Only U+0020 is stripped: a leading tab stops everything.
      {"\t\u280B x", "\t\u280B x", std::nullopt, false},
      {"Claude \u25B8 x", "Claude", std::nullopt, true},
      {"claude-code \u25B8 x", "claude-code", std::nullopt, false},
      // The last glyph stripped wins, across segments.
      {"\u25CF a \u2014 \u2726 \u28FF b", "a \u2014 b", U'\u28FF', false},
      // A space carrying a combining mark is not a space.
      {"\u280B \u0301x", " \u0301x", U'\u280B', false},
      {"\u25D4 x", "\u25D4 x", std::nullopt, false},  // just past ◓
  };
  for (const auto& c : cases) {
    AgentState s = agentState(c.title);
    EXPECT_EQ(s.normalized, c.normalized) << c.title;
    EXPECT_EQ(s.glyph, c.glyph) << c.title;
    EXPECT_EQ(s.running, c.running) << c.title;
  }
}

TEST(AgentState, GlyphRanges) {
  for (char32_t c : {0x00B7, 0x25CB, 0x25CC, 0x25CF, 0x25D3, 0x25EF, 0x2722, 0x2727, 0x2731, 0x273D,
                     0x2800, 0x28FF})
    EXPECT_TRUE(isStatusGlyph(c)) << std::hex << uint32_t(c);
  for (char32_t c :
       {0x00B6, 0x25CD, 0x25CE, 0x25D4, 0x2721, 0x2728, 0x2730, 0x273E, 0x2900, 0x2605})
    EXPECT_FALSE(isStatusGlyph(c)) << std::hex << uint32_t(c);
}

TEST(WarnUnknownGlyph, LogsEachScalarOncePerObject) {
  testing::LogCapture log;
  WarnedGlyphs warned;
  warnUnknownGlyph(warned, "\u2605 Thinking", "claude");
  warnUnknownGlyph(warned, "\u2605 Thinking", "claude");
  warnUnknownGlyph(warned, "(build) \u2014 x \u2014 ~/src \u2014 #1 \u2014 9 lives", "claude");
  // Two unknown leading characters in one title give two lines; tabs are trimmed.
  warnUnknownGlyph(warned, "\t\u2605 a \u2014 \u2192 b \u2014  \u2699 c", "opencode");
  // Not single scalars: a glyph with a variation selector is skipped.
  warnUnknownGlyph(warned, "\u2699\uFE0F settings", "claude");
  WarnedGlyphs fresh;  // a new process run reports again
  warnUnknownGlyph(fresh, "\u2605 again", "codex");

  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "agent gate: claude title starts a segment with unrecognised glyph U+2605 (\u2605) "
                "\u2014 if it animates, add it to isSpinnerGlyph",
                "agent gate: opencode title starts a segment with unrecognised glyph U+2192 "
                "(\u2192) \u2014 if it animates, add it to isSpinnerGlyph",
                "agent gate: opencode title starts a segment with unrecognised glyph U+2699 "
                "(\u2699) \u2014 if it animates, add it to isSpinnerGlyph",
                "agent gate: codex title starts a segment with unrecognised glyph U+2605 (\u2605) "
                "\u2014 if it animates, add it to isSpinnerGlyph",
            }));
}

TEST(WarnUnknownGlyph, HarmlessLeadingCharacters) {
  testing::LogCapture log;
  WarnedGlyphs warned;
  for (std::string lead :
       {"~", "/", ".", "[", "(", "\"", "'", "-", "_",      "<",      ">",     "{",
        "}", "$", "#", "@", "%", "a",  "Z", "7", "\u00E9", "\u03A9", "\u0661"})
    warnUnknownGlyph(warned, lead + "x", "claude");
  EXPECT_TRUE(log.messages().empty());
  warnUnknownGlyph(warned, "! x", "claude");
  warnUnknownGlyph(warned, "\U0001F600 x", "claude");  // above the basic plane: five digits
  auto lines = log.messages();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("glyph U+0021 (!)"), std::string::npos);
  EXPECT_NE(lines[1].find("glyph U+1F600 (\U0001F600)"), std::string::npos);
}

TEST(ToolFromTitle, Shapes) {
  ProjectPaths paths;
  paths.rememberProject("/src/api");
  paths.rememberProject("/src/proj");
  struct Case {
    std::string title;
    ToolMatch want;
  } cases[] = {
      {"api \u2014 claude \u2014 80\u00D724", {"claude", "/src/api"}},
      {"claude", {}},  // one piece never names a tool
      {"x \u2014 Claude-Code", {"claude", std::nullopt}},
      {"x \u2014 oc | fix bug", {"opencode", std::nullopt}},
      {"proj \u2014 \u2733 task \u25C2 claude extra", {"claude", "/src/proj"}},
      {"proj \u2014 nvim \u25B8 main.c", {"nvim", "/src/proj"}},
      {"  api  \u2014 aider", {"aider", "/src/api"}},  // the first piece is trimmed for the lookup
      {"api \u2014 \u25C2 ", {}},
      {"api \u2014 bash", {}},
      {"Code Helper (GPU) \u2014 x", {"vscode", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(toolFromTitle(c.title, paths), c.want) << c.title;
}

TEST(DetectTool, FirstCandidateWhoseFolderIsInTheTitle) {
  ProjectPaths paths;
  std::vector<ToolCandidate> candidates = {
      {10, "nvim", ""},
      {11, "claude", "/work/Web"},
      {12, "opencode", "/work/api"},
      {13, "claude", "/other/api"},
  };
  EXPECT_EQ(detectTool(candidates, "API \u2014 zsh", paths), (ToolMatch{"opencode", "/work/api"}));
  EXPECT_EQ(paths.projectPathByName("api"), "/work/api");
  // A short folder name matches inside a longer word.
  EXPECT_EQ(detectTool(candidates, "webpack build", paths), (ToolMatch{"claude", "/work/Web"}));
  EXPECT_EQ(detectTool(candidates, "nothing here", paths), ToolMatch{});

  // "/" matches any title with a slash and is not remembered.
  ProjectPaths fresh;
  EXPECT_EQ(detectTool({{1, "vim", "/"}}, "a/b", fresh), (ToolMatch{"vim", "/"}));
  EXPECT_EQ(fresh.size(), 0u);
}

TEST(ToolProjectFromApp, AbsolutePieceBeforeRememberedName) {
  ProjectPaths paths;
  paths.rememberProject("/src/myapp");
  EXPECT_EQ(toolProjectFromApp("README.md \u2014 myapp", paths), "/src/myapp");
  EXPECT_EQ(toolProjectFromApp("a \u2014 /abs/path \u2014 myapp", paths), "/abs/path");
  EXPECT_EQ(toolProjectFromApp("myapp \u2014 x \u2014  ", paths),
            std::nullopt);  // last non-empty is "x"
  EXPECT_EQ(toolProjectFromApp("", paths), std::nullopt);
  EXPECT_EQ(toolProjectFromApp(" \u2014 ", paths), std::nullopt);
}

TEST(DirectoryInTitle, PathsAfterStartSpaceOrColon) {
  TempDir tmp;
  makeDir(tmp / "x");
  makeDir(tmp / "home/src/api");
  std::string err;
  ASSERT_TRUE(common::writeFile(tmp / "file", "", 0644, &err));
  const std::string home = tmp / "home";
  struct Case {
    std::string text;
    std::optional<std::string> want;
  } cases[] = {
      {"cd:" + (tmp / "x"), tmp / "x"},
      {"foo(" + tmp.path() + ")", std::nullopt},  // "(" is not a boundary
      {"vim: ~/src/api", home + "/src/api"},
      {"~", home},
      {"ssh " + tmp.path() + "/x/./../x/ (main)", tmp / "x"},
      // Unicode white space ends a path; as a boundary it stays in the match,
      // and only space, colon and tab are trimmed from it.
      {"at " + (tmp / "x") + "\u00A0(main)", tmp / "x"},
      {"zsh\u00A0" + (tmp / "x"), std::nullopt},
      {"at " + (tmp / "missing"), std::nullopt},
      {"at " + (tmp / "file"), std::nullopt},
      // Only the first path is considered.
      {"at " + (tmp / "missing") + " " + (tmp / "x"), std::nullopt},
      {"no path", std::nullopt},
      {"broken \xFF " + (tmp / "x"), tmp / "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(directoryInTitle(c.text, home), c.want) << c.text;
}

TEST(TerminalProjectFromTitle, DirectoryThenRememberedFirstPiece) {
  TempDir tmp;
  makeDir(tmp / "repo");
  ProjectPaths paths;
  paths.rememberProject("/src/api");
  EXPECT_EQ(terminalProjectFromTitle("api \u2014 dev@host:" + (tmp / "repo"), paths, "/home"),
            tmp / "repo");
  EXPECT_EQ(terminalProjectFromTitle("api \u2014 zsh", paths, "/home"), "/src/api");
  EXPECT_EQ(terminalProjectFromTitle(" \u2014 api", paths, "/home"), std::nullopt);
  EXPECT_EQ(terminalProjectFromTitle("", paths, "/home"), std::nullopt);
}

TEST(JetBrainsProjectName, SeparatorsInOrder) {
  struct Case {
    std::string title;
    std::optional<std::string> want;
  } cases[] = {
      {"backend \u2013 UserService.kt", "backend"},
      {"a - b \u2013 c", "a - b"},
      {"shop \u2014 Main.java", "shop"},
      {"web - index.ts", "web"},
      {" \u2013 x", std::nullopt},  // one piece left after dropping empties; no other separator
      {"Welcome", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(jetBrainsProjectName(c.title), c.want) << c.title;
}

TEST(Tables, NamesAreMatchedAsTheRulesSay) {
  EXPECT_EQ(toolNames().size(), 17u);
  EXPECT_EQ(appToolFallback().size(), 14u);
  EXPECT_EQ(terminalAppNames().size(), 10u);
  EXPECT_EQ(jetBrainsApps().size(), 10u);
  EXPECT_EQ(agentNames().size(), 9u);

  // Application names are exact for the editor fallback...
  EXPECT_EQ(appToolFallback().count("code"), 0u);
  EXPECT_EQ(appToolFallback().at("Code"), "vscode");
  EXPECT_EQ(appToolFallback().at("IntelliJ IDEA"), "intellij");
  // ...and case-insensitive for terminals and IDEs.
  for (const char* app : {"Terminal", "iTerm2", "WezTerm", "kitty", "Ghostty", "tabby"})
    EXPECT_TRUE(isTerminalApp(app)) << app;
  for (const char* app : {"Konsole", "GNOME Terminal", "xterm", ""})
    EXPECT_FALSE(isTerminalApp(app)) << app;
  EXPECT_TRUE(isJetBrainsApp("IntelliJ IDEA"));
  EXPECT_TRUE(isJetBrainsApp("GOLAND"));
  EXPECT_FALSE(isJetBrainsApp("Android Studio"));
  EXPECT_EQ(toolNames().at("code helper (renderer)"), "vscode");
  EXPECT_EQ(toolNames().at("claude-code"), "claude");
}

}  // namespace
}  // namespace app
