#include "cli/store/Project.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::store {
namespace {

using vanto::testing::put;
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

void mkdirs(const std::string& path) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(path, 0755, &err)) << err;
}

// A repository as git lays it out, without running git.
void repo(const std::string& root, const std::string& head) {
  put(root + "/.git/HEAD", head);
}

void expectProject(const ProjectInfo& got, const std::string& name, const std::string& root,
                   const std::string& branch) {
  EXPECT_EQ(got.Name, name);
  EXPECT_EQ(got.Root, root);
  EXPECT_EQ(got.Branch, branch);
}

TEST(Project, RepositoryAboveTheFolder) {
  TempDir tmp;
  repo(tmp / "src/app", "ref: refs/heads/main\n");
  mkdirs(tmp / "src/app/lib");
  expectProject(detectProjectUncached(tmp / "src/app/lib"), "app", tmp / "src/app", "main");
  // A path written loosely names the same place.
  expectProject(detectProjectUncached(tmp.path() + "//src/./app/lib/"), "app", tmp / "src/app",
                "main");
}

TEST(Project, RealGitRepositoryAndWorktree) {
  if (std::system("git --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "git not installed";
  TempDir tmp;
  std::string cmd = "cd " + tmp.path() +
                    " && git init -q -b main proj && cd proj && git -c user.name=t -c "
                    "user.email=t@t commit -q --allow-empty -m init && git checkout -q -b "
                    "feature/login && git worktree add -q ../wt -b hotfix 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  mkdirs(tmp / "proj/src");
  expectProject(detectProjectUncached(tmp / "proj/src"), "proj", tmp / "proj", "feature/login");
  // A worktree's .git is a file naming the real git directory.
  ASSERT_TRUE(common::isRegularFile(tmp / "wt/.git"));
  expectProject(detectProjectUncached(tmp / "wt"), "wt", tmp / "wt", "hotfix");
}

TEST(Project, MarkerWinsOverANearerRepository) {
  TempDir tmp;
  repo(tmp / "src/app", "ref: refs/heads/main\n");
  mkdirs(tmp / "src/app/lib");
  for (const char* text : {"Acme\nrelease\n", "Acme\r\nrelease\r\n", "  Acme  \n\trelease \n"}) {
    put(tmp / "src/.vanto.zarn-project", text);
    expectProject(detectProjectUncached(tmp / "src/app/lib"), "Acme", tmp / "src", "release");
  }
  put(tmp / "src/.vanto.zarn-project", "Acme");  // no branch line
  expectProject(detectProjectUncached(tmp / "src/app/lib"), "Acme", tmp / "src", "");
}

TEST(Project, UnusableMarkersAreIgnored) {
  TempDir tmp;
  repo(tmp / "src/app", "ref: refs/heads/main\n");
  const std::string marker = tmp / "src/.vanto.zarn-project";
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"blank first line", "\nAcme\n"},
      {"white space only", " \r\n\t\n"},
      {"binary", std::string("Ac\0me\n", 6)},
      {"not UTF-8", "Acme\xff\xfe\n"},
  };
  for (const Case& c : cases) {
    put(marker, c.text);
    expectProject(detectProjectUncached(tmp / "src/app"), "app", tmp / "src/app", "main");
  }
  ::unlink(marker.c_str());
  mkdirs(marker);  // a directory by the marker's name cannot be read as one
  expectProject(detectProjectUncached(tmp / "src/app"), "app", tmp / "src/app", "main");
  ::rmdir(marker.c_str());
  ASSERT_EQ(::symlink("/nowhere/at/all", marker.c_str()), 0);  // points nowhere
  expectProject(detectProjectUncached(tmp / "src/app"), "app", tmp / "src/app", "main");
}

TEST(Project, BranchFromHead) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::string head;
    const char* branch;
  };
  const Case cases[] = {
      {"branch", "ref: refs/heads/feature/x\n", "feature/x"},
      {"padded", "  ref:   refs/heads/main  \r\n", "main"},
      {"tag reference", "ref: refs/tags/v1.0\n", "refs/tags/v1.0"},
      {"detached", "3f2a9c0d1e2b3c4d5e6f708192a3b4c5d6e7f809\n", ""},
      {"empty", "", ""},
      {"binary", std::string("ref: refs/heads/\0main", 21), ""},
  };
  for (const Case& c : cases) {
    repo(tmp.path(), c.head);
    EXPECT_EQ(gitBranch(tmp / ".git"), c.branch) << c.what;
  }
  EXPECT_EQ(gitBranch(tmp / "missing/.git"), "");
}

TEST(Project, GitFileOfAWorktreeOrSubmodule) {
  TempDir tmp;
  put(tmp / "super/.git/modules/lib/HEAD", "ref: refs/heads/vendored\n");
  // Submodules write a relative gitdir, taken from the .git file's folder.
  put(tmp / "super/lib/.git", "gitdir: ../.git/modules/lib\n");
  expectProject(detectProjectUncached(tmp / "super/lib"), "lib", tmp / "super/lib", "vendored");

  put(tmp / "wt/.git", "gitdir: " + tmp.path() + "/super/.git/modules/lib");
  EXPECT_EQ(gitBranch(tmp / "wt/.git"), "vendored");

  // Damaged .git files still mark the repository; only the branch is unknown.
  for (std::string text :
       {std::string(""), std::string("gitdir:"), std::string("not a link\n"),
        std::string("gitdir: ../nowhere\n"), std::string("gitdir: \0\1\2", 11)}) {
    put(tmp / "bad/.git", text);
    expectProject(detectProjectUncached(tmp / "bad"), "bad", tmp / "bad", "");
  }
}

TEST(Project, NothingFound) {
  TempDir tmp;
  mkdirs(tmp / "a/b");
  // The temporary directory may sit inside a repository of its own; look only
  // at what findUpward reports below it.
  Found f = findUpward(tmp / "a/b", ".vanto.zarn-project-that-nobody-has");
  EXPECT_FALSE(f.found);
  expectProject(DetectProject(""), "", "", "");
  expectProject(DetectProject("/"), "", "", "");
}

TEST(Project, FindUpwardGivesUpAfter64Levels) {
  TempDir tmp;
  put(tmp / "deep/marker", "x");
  std::string dir = tmp / "deep";
  for (int i = 1; i < 64; ++i) dir += "/d";
  mkdirs(dir);
  Found f = findUpward(dir, "marker");  // 64 levels: deep is the last one looked at
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.dir, tmp / "deep");
  EXPECT_FALSE(findUpward(dir + "/d", "marker").found);
}

TEST(Project, DetectionIsCachedForTheProcess) {
  TempDir tmp;
  repo(tmp / "p", "ref: refs/heads/main\n");
  expectProject(DetectProject(tmp / "p"), "p", tmp / "p", "main");
  put(tmp / "p/.vanto.zarn-project", "Renamed\n");
  expectProject(DetectProject(tmp / "p"), "p", tmp / "p", "main");
  expectProject(detectProjectUncached(tmp / "p"), "Renamed", tmp / "p", "");
}

TEST(Project, FolderFallback) {
  TempDir tmp;
  mkdirs(tmp / "home/me");
  mkdirs(tmp / "scratch");
  put(tmp / "file.txt", "x");
  ScopedEnv home("HOME", tmp / "home/me");
  expectProject(FolderProject(tmp / "scratch"), "scratch", tmp / "scratch", "");
  expectProject(FolderProject(tmp.path() + "/scratch/"), "scratch", tmp / "scratch", "");
  for (std::string dir : {std::string(""), std::string("/"), tmp / "home/me",
                          tmp.path() + "/home/me/", tmp / "file.txt", tmp / "missing"})
    expectProject(FolderProject(dir), "", "", "");

  EXPECT_EQ(ProjectForDir(tmp / "scratch"),
            std::make_pair(std::string("scratch"), tmp / "scratch"));
  EXPECT_EQ(ProjectForDir("scratch"), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(ProjectForDir(""), std::make_pair(std::string(), std::string()));
}

TEST(Project, CleanPathLikeGo) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/a/b/", "/a/b"},
      {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"},
      {"/a/b/..", "/a"},
      {"/a/..", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"a/..", "."},
      {"../a/..", ".."},
      {"a/../../b", "../b"},
      {"./a", "a"},
      {"abc/def/../../..", ".."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(cleanPath(in), want) << in;
  EXPECT_EQ(parentDir("/a/b"), "/a");
  EXPECT_EQ(parentDir("/a"), "/");
  EXPECT_EQ(parentDir("a"), ".");
  EXPECT_EQ(baseName("/a/b/"), "b");
  EXPECT_EQ(baseName("/"), "/");
}

}  // namespace
}  // namespace cli::store
