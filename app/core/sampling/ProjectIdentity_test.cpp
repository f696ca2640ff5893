#include "app/core/sampling/ProjectIdentity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/core/store/Database.hpp"
#include "app/core/testing/LogCapture.hpp"
#include "app/core/testing/ManualClock.hpp"
#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

using vanto::testing::TempDir;

void makeDir(const std::string& path) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(path, 0755, &err)) << err;
}

// Writes `text` to `path`, creating its directory.
using vanto::testing::put;

// A repository at `root` whose HEAD says `head`.
void makeRepo(const std::string& root, const std::string& head = "ref: refs/heads/main\n") {
  put(root + "/.git/HEAD", head);
}

ProjectIdentity resolve(const std::string& dir, const std::string& home = "/nonexistent-home") {
  return resolveProjectIdentity(dir, home);
}

TEST(ProjectIdentity, MarkerAboveRepositoryNamesTheProject) {
  TempDir tmp;
  const std::string mono = tmp / "mono";
  put(mono + "/.vanto.zarn-project", "Mono\n");
  makeRepo(mono + "/app");
  makeDir(mono + "/app/src");
  EXPECT_EQ(resolve(mono + "/app/src"), (ProjectIdentity{"Mono", mono, "main"}));
  // The same directory written another way resolves the same.
  EXPECT_EQ(resolve(mono + "/app/./src/../src/"), (ProjectIdentity{"Mono", mono, "main"}));

  ASSERT_EQ(::unlink((mono + "/.vanto.zarn-project").c_str()), 0);
  EXPECT_EQ(resolve(mono + "/app/src"), (ProjectIdentity{"app", mono + "/app", "main"}));
}

TEST(ProjectIdentity, MarkerContents) {
  TempDir tmp;
  makeRepo(tmp / "r", "ref: refs/heads/dev\n");
  struct Case {
    std::string marker;
    ProjectIdentity want;  // for tmp/r/sub; "" stands for the repository
  } cases[] = {
      {"Name\r\nrelease\r\n", {"Name", tmp / "r/sub", "release"}},
      {"  Spaced Name  \n\n", {"Spaced Name", tmp / "r/sub", "dev"}},
      {"Name", {"Name", tmp / "r/sub", "dev"}},
      // An empty first line, or text that is not UTF-8, counts as no marker.
      {"\n\nx", {"r", tmp / "r", "dev"}},
      {" \t\r\n", {"r", tmp / "r", "dev"}},
      {"N\xFF\n", {"r", tmp / "r", "dev"}},
  };
  for (const auto& c : cases) {
    put(tmp / "r/sub/.vanto.zarn-project", c.marker);
    EXPECT_EQ(resolve(tmp / "r/sub"), c.want) << c.marker;
  }
}

TEST(ProjectIdentity, AnIgnoredMarkerLetsAHigherOneApply) {
  TempDir tmp;
  put(tmp / "outer/.vanto.zarn-project", "Outer\nstable\n");
  put(tmp / "outer/inner/.vanto.zarn-project", "\nInner\n");
  makeDir(tmp / "outer/inner/deep");
  EXPECT_EQ(resolve(tmp / "outer/inner/deep"), (ProjectIdentity{"Outer", tmp / "outer", "stable"}));
}

TEST(ProjectIdentity, MarkerThatIsNotAFileIsIgnored) {
  TempDir tmp;
  makeDir(tmp / "p/.vanto.zarn-project");                                  // a directory
  ASSERT_EQ(::mkfifo((tmp / "q/.vanto.zarn-project").c_str(), 0644), -1);  // no parent yet
  makeDir(tmp / "q");
  ASSERT_EQ(::mkfifo((tmp / "q/.vanto.zarn-project").c_str(), 0644), 0);  // would block a read
  EXPECT_EQ(resolve(tmp / "p"), (ProjectIdentity{"p", tmp / "p", ""}));
  EXPECT_EQ(resolve(tmp / "q"), (ProjectIdentity{"q", tmp / "q", ""}));
}

TEST(ProjectIdentity, WorktreeAndSubmoduleLinks) {
  TempDir tmp;
  const std::string main = tmp / "main";
  makeRepo(main);
  put(main + "/.git/worktrees/feature/HEAD", "ref: refs/heads/feature\n");
  // A worktree beside the main checkout, linked relative to its own root.
  put(tmp / "feature/.git", "gitdir: ../main/.git/worktrees/feature\n");
  EXPECT_EQ(resolve(tmp / "feature"), (ProjectIdentity{"feature", tmp / "feature", "feature"}));
  // An absolute link, with spaces and a tab after the colon.
  put(tmp / "wt2/.git", "gitdir: \t" + main + "/.git/worktrees/feature\n");
  EXPECT_EQ(resolve(tmp / "wt2").branch, "feature");
  // A link that does not start with "gitdir:" leaves the .git file as the git
  // directory: no HEAD there, no branch, but still a repository.
  put(tmp / "odd/.git", "something else\n");
  makeDir(tmp / "odd/sub");
  EXPECT_EQ(resolve(tmp / "odd/sub"), (ProjectIdentity{"odd", tmp / "odd", ""}));
}

TEST(ProjectIdentity, HeadShapes) {
  TempDir tmp;
  struct Case {
    std::string head;
    std::string branch;
  } cases[] = {
      {"ref: refs/heads/main\n", "main"},
      {"ref: refs/heads/feat/x\r\n", "feat/x"},
      {"ref:  refs/remotes/origin/main", "refs/remotes/origin/main"},
      {"3f2a9c1e0b7d4a5f6e8c9b0a1d2e3f4a5b6c7d8e\n", ""},  // detached
      {"", ""},
  };
  for (const auto& c : cases) {
    makeRepo(tmp / "r", c.head);
    EXPECT_EQ(resolve(tmp / "r").branch, c.branch) << c.head;
  }
}

TEST(ProjectIdentity, PlainFoldersHomeAndMissingDirectories) {
  TempDir tmp;
  makeDir(tmp / "home/u");
  makeDir(tmp / "scratch");
  const std::string home = tmp / "home/u";
  EXPECT_EQ(resolve(tmp / "scratch", home), (ProjectIdentity{"scratch", tmp / "scratch", ""}));
  EXPECT_EQ(resolve(home, home), ProjectIdentity{});
  EXPECT_EQ(resolve(home + "/", home), ProjectIdentity{});
  EXPECT_EQ(resolve("~", home), ProjectIdentity{});
  EXPECT_EQ(resolve(tmp / "missing", home), ProjectIdentity{});
  EXPECT_EQ(resolve("/", home), ProjectIdentity{});
  // "~" expands before the walk.
  makeDir(home + "/src/tool");
  EXPECT_EQ(resolve("~/src/tool", home), (ProjectIdentity{"tool", home + "/src/tool", ""}));
}

TEST(ProjectIdentity, WalkVisitsAtMost64Directories) {
  TempDir tmp;
  makeRepo(tmp / "repo");
  std::string dir = tmp / "repo";
  for (int level = 1; level <= 64; ++level) {
    dir += "/d" + std::to_string(level);
    makeDir(dir);
    if (level == 63) {
      EXPECT_EQ(resolve(dir).root, tmp / "repo");
    }
  }
  // 64 levels below: the walk ends before the repository.
  EXPECT_EQ(resolve(dir), (ProjectIdentity{"d64", dir, ""}));
}

TEST(ProjectIdentity, SameNameInDifferentRootsStaysApart) {
  TempDir tmp;
  makeRepo(tmp / "a/api");
  makeRepo(tmp / "b/api");
  ProjectIdentity first = resolve(tmp / "a/api");
  ProjectIdentity second = resolve(tmp / "b/api");
  EXPECT_EQ(first.name, second.name);
  EXPECT_NE(first.root, second.root);
  EXPECT_NE(first, second);
}

TEST(ProjectCache, ReusesForTwentySeconds) {
  TempDir tmp;
  makeRepo(tmp / "r");
  testing::ManualClock clock;
  ProjectCache cache(clock, "/nonexistent-home");
  EXPECT_EQ(cache.projectIdentity(tmp / "r").branch, "main");
  makeRepo(tmp / "r", "ref: refs/heads/next\n");
  clock.advance(19.9);
  EXPECT_EQ(cache.projectIdentity(tmp / "r").branch, "main");
  // The key is the text as asked: another spelling resolves afresh.
  EXPECT_EQ(cache.projectIdentity(tmp / "r/").branch, "next");
  clock.advance(0.1);
  EXPECT_EQ(cache.projectIdentity(tmp / "r").branch, "next");

  // Empty results are cached too.
  std::string later = tmp / "later";
  EXPECT_EQ(cache.projectIdentity(later), ProjectIdentity{});
  makeDir(later);
  clock.advance(10);
  EXPECT_EQ(cache.projectIdentity(later), ProjectIdentity{});
  clock.advance(10);
  EXPECT_EQ(cache.projectIdentity(later).name, "later");

  EXPECT_EQ(cache.projectIdentity(""), ProjectIdentity{});
  EXPECT_EQ(cache.projectIdentity("/"), ProjectIdentity{});
}

TEST(ProjectPaths, RememberReplacesByFolderName) {
  ProjectPaths paths;
  paths.rememberProject("/");
  paths.rememberProject("");
  EXPECT_EQ(paths.size(), 0u);
  paths.rememberProject("/a/api");
  paths.rememberProject("/b/api/");
  paths.rememberProject("/b/web");
  EXPECT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths.projectPathByName("api"), "/b/api/");
  EXPECT_EQ(paths.projectPathByName("web"), "/b/web");
  EXPECT_EQ(paths.projectPathByName("Web"), std::nullopt);
}

TEST(ProjectPaths, SeededFromHistory) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  ASSERT_TRUE(db.db().exec(
      "INSERT INTO heartbeat(ts, active, project) VALUES"
      " (1, 1, '/src/api'), (2, 1, '/src/api'), (3, 1, '/other/api'), (4, 1, '/src/web'),"
      " (5, 1, 'relative/x'), (6, 1, NULL), (7, 1, '/');"));
  testing::LogCapture log;
  ProjectPaths paths;
  seedProjectPaths(db, paths);
  // Four distinct absolute rows ("/" among them), two folder names.
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"learned 2 project paths from 4 history rows"});
  EXPECT_EQ(paths.projectPathByName("web"), "/src/web");
  ASSERT_TRUE(paths.projectPathByName("api"));
}

TEST(ProjectPaths, NoTableSeedsAndLogsNothing) {
  TempDir tmp;
  Database db;
  ASSERT_TRUE(db.dbOpen(tmp.path(), tmp / "vanto.db"));
  ASSERT_TRUE(db.db().exec("DROP TABLE heartbeat;"));
  testing::LogCapture log;
  ProjectPaths paths;
  seedProjectPaths(db, paths);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(paths.size(), 0u);
}

TEST(ProjectNameFromApp, ApplicationsThatNameTheirProject) {
  using O = std::optional<std::string>;
  struct Case {
    std::string app;
    std::string title;
    O tool;
    O path;
    O want;
    std::string id = "";
  } cases[] = {
      {"Powhttp", "anything", {}, {}, "powhttp"},
      {"GoLand", "backend \u2013 main.go", {}, {}, "backend"},
      {"IntelliJ IDEA", "Welcome", {}, {}, std::nullopt},
      {"iTerm2", "x", "claude", "/src/api", "api"},
      {"iTerm2", "x", "claude", "/src/api/", "api"},
      {"iTerm2", "x", "claude", "/", std::nullopt},
      {"iTerm2", "x", "claude", "src/api", std::nullopt},
      {"iTerm2", "x", "", "/src/api", std::nullopt},
      {"iTerm2", "x", std::nullopt, "/src/api", std::nullopt},
      {"Code", "x", "vscode", "/src/api", std::nullopt},  // not a terminal
      // Linux: known by desktop-entry id whatever the (translated) name
      {"Console", "x", "claude", "/src/api", "api", "org.gnome.Console"},
      {"IntelliJ IDEA Ultimate",
       "shop \u2013 A.java",
       {},
       {},
       "shop",
       "com.jetbrains.IntelliJ-IDEA-Ultimate"},
      {"Console", "x", "claude", "/src/api", std::nullopt, "org.gnome.console"},  // ids are exact
  };
  for (const auto& c : cases)
    EXPECT_EQ(projectNameFromApp(c.app, c.title, c.tool, c.path, c.id), c.want) << c.app << c.title;
}

}  // namespace
}  // namespace app
