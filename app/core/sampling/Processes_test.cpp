#include "app/core/sampling/Processes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/platform/linux/LinuxPlatform.hpp"
#include "app/platform/linux/testing/SleepingChild.hpp"
#include "testing/TempDir.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using vanto::testing::TempDir;

// A process list given by the test; a missing value is a read that fails.
class ListedProcesses : public Platform {
 public:
  struct Process {
    std::optional<std::string> exe;
    std::optional<std::string> cwd;
  };
  std::vector<std::pair<int32_t, Process>> list;

  std::string homeDirectory() override { return "/home/u"; }
  bool accessibilityTrusted() override { return true; }
  std::string hostName() override { return "host"; }
  std::vector<int32_t> processIDs() override {
    std::vector<int32_t> ids;
    for (const auto& [pid, p] : list) ids.push_back(pid);
    return ids;
  }
  std::optional<std::string> executablePath(int32_t pid) override {
    ++exeReads;
    return find(pid).exe;
  }
  std::optional<std::string> workingDirectory(int32_t pid) override {
    ++cwdReads;
    return find(pid).cwd;
  }
  int exeReads = 0;
  int cwdReads = 0;

 private:
  const Process& find(int32_t pid) {
    for (const auto& [id, p] : list)
      if (id == pid) return p;
    static const Process none;
    return none;
  }
};

TEST(Processes, ToolProcessesInListOrder) {
  ListedProcesses platform;
  platform.list = {
      {1, {"/sbin/init", "/"}},
      {40, {"/opt/bin/claude", "/src/api"}},
      {41, {std::nullopt, "/src/x"}},         // executable unreadable
      {42, {"", "/src/x"}},                   // empty path
      {43, {"/usr/bin/nvim", std::nullopt}},  // directory unreadable
      {44, {"/usr/bin/nvim", ""}},            // empty directory
      {45, {"/Apps/Code.app/Code Helper (Renderer)", "/src/web"}},
      {46, {"/usr/local/bin/OpenCode", "/src/w\xFFrk"}},  // broken UTF-8 is repaired
      {47, {"/opt/bin/claude", "/src/other"}},
      {48, {"/usr/bin/claude-code-helper", "/src/api"}},  // not a table name
  };
  std::vector<ToolCandidate> want = {
      {40, "claude", "/src/api"},
      {45, "vscode", "/src/web"},
      {46, "opencode", "/src/w\uFFFDrk"},
      {47, "claude", "/src/other"},
  };
  EXPECT_EQ(runningToolProcesses(platform), want);
  // One executable read per process, a directory read only for tool processes.
  EXPECT_EQ(platform.exeReads, 10);
  EXPECT_EQ(platform.cwdReads, 6);
  EXPECT_EQ(allPIDs(platform), (std::vector<int32_t>{1, 40, 41, 42, 43, 44, 45, 46, 47, 48}));
}

TEST(Processes, LinuxExecutablesOfTools) {
  using O = std::optional<std::string>;
  struct Case {
    const char* path;
    O tool;
  } cases[] = {
      {"/usr/share/code/code", "vscode"},                         // .deb; its helpers too
      {"/snap/code/172/usr/share/code/code", "vscode"},           // snap
      {"/usr/share/codium/codium", "vscode"},                     // VSCodium
      {"/usr/lib/code-oss/code-oss", "vscode"},                   // Code - OSS
      {"/usr/lib/electron33/electron", std::nullopt},             // its argument names the app
      {"/home/u/.local/share/claude/versions/2.0.37", "claude"},  // Claude Code's installer
      {"/home/u/.local/share/other/versions/2.0.37", std::nullopt},
      {"/home/u/.local/share/claude/versions/latest", std::nullopt},
      {"/usr/bin/node", std::nullopt},  // npm's Claude Code: found by its titles
      {"/home/u/.opencode/bin/opencode", "opencode"},
      {"/usr/lib/node_modules/@openai/codex/vendor/x86_64-unknown-linux-musl/codex/codex", "codex"},
      {"/home/u/.local/bin/aider", "aider"},
      {"/usr/bin/python3.11", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(toolForExecutable(c.path), c.tool) << c.path;
}

TEST(Processes, RealToolProcessesFromProc) {
  TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  fs::create_directories(root + "/bin");
  fs::create_directories(root + "/api");
  fs::create_directories(root + "/web");
  const std::string sleep = fs::canonical("/bin/sleep").string();
  fs::copy_file(sleep, root + "/bin/claude");
  fs::copy_file(sleep, root + "/bin/NVim");
  testing::SleepingChild claude(root + "/bin/claude", root + "/api");
  testing::SleepingChild nvim(root + "/bin/NVim", root + "/web");
  testing::SleepingChild other(sleep, root + "/api");
  ASSERT_GT(claude.pid(), 0);
  ASSERT_GT(nvim.pid(), 0);
  ASSERT_GT(other.pid(), 0);

  LinuxPlatform platform;
  std::vector<ToolCandidate> found;
  for (const ToolCandidate& c : runningToolProcesses(platform))
    if (c.pid == claude.pid() || c.pid == nvim.pid() || c.pid == other.pid()) found.push_back(c);
  std::sort(found.begin(), found.end(),
            [](const ToolCandidate& a, const ToolCandidate& b) { return a.pid < b.pid; });
  std::vector<ToolCandidate> want = {{claude.pid(), "claude", root + "/api"},
                                     {nvim.pid(), "nvim", root + "/web"}};
  std::sort(want.begin(), want.end(),
            [](const ToolCandidate& a, const ToolCandidate& b) { return a.pid < b.pid; });
  EXPECT_EQ(found, want);
}

}  // namespace
}  // namespace app
