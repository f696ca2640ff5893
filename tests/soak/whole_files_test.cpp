// Every file the programs replace is whole after a kill at any step of the
// write: its old text or its new one, never a part. The app's files are
// saved through the app's own code (vanto-soak-writer); the CLI's by the
// commands that write them.

#include <filesystem>
#include <fstream>
#include <functional>

#include "testing/KillMidWrite.hpp"
#include "testing/TempDir.hpp"
#include "tests/soak/Soak.hpp"

namespace soak {
namespace {

using vanto::testing::TempDir;

struct Case {
  std::string name;
  std::vector<std::string> command;
  std::vector<std::string> files;  // relative to the test's folder
  // Puts the old state in place (called before every run).
  std::function<void(const TempDir&)> before;
};

std::optional<std::string> read(const std::string& path) {
  std::string text;
  if (!common::readFile(path, &text, nullptr)) return std::nullopt;
  return text;
}

void put(const std::string& path, const std::string& text) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(std::filesystem::path(path).parent_path(), 0755, &err)) << err;
  ASSERT_TRUE(common::writeFile(path, text, 0600, &err)) << err;
}

TEST(WholeFiles, AKilledWriterLeavesEachFileOldOrNew) {
  const std::string writer = kBin + "/vanto-soak-writer", cli = kBin + "/vanto-cli";
  const std::vector<Case> cases = {
      {"key",
       {writer, "key", "NEWK-EYNE-WKEY-NEWK-EYNE-WKEY"},
       {"data/vanto.key"},
       [](const TempDir& t) { put(t / "data/vanto.key", "OLDK-EYOL-DKEY-OLDK-EYOL-DKEY\n"); }},
      {"tracked apps",
       {writer, "tracked", "org.example.New"},
       {"data/tracked"},
       [](const TempDir& t) { put(t / "data/tracked", "org.example.Old\n"); }},
      {"tracked sites",
       {writer, "sites", "New site"},
       {"data/tracked-sites.json"},
       [](const TempDir& t) {
         put(t / "data/tracked-sites.json",
             R"([{"name": "Old site", "url": "https://old.example.com"}])");
       }},
      {"autostart entry",
       {writer, "autostart", "/opt/vanto new/vanto"},
       {"config/autostart/vanto.zarn.desktop"},
       [](const TempDir& t) {
         put(t / "config/autostart/vanto.zarn.desktop",
             "[Desktop Entry]\nType=Application\nName=vanto.zarn\nExec=/opt/old/vanto\n");
       }},
      {"transcript offsets",
       {cli, "sync-claude"},
       {"data/state/claude-offsets.json"},
       [](const TempDir& t) {
         put(t / "data/state/claude-offsets.json",
             "{\"" + t / "home/.claude/projects/-w/s.jsonl" + "\": 1}");
       }},
      {"opencode cutoff",
       {cli, "sync-opencode"},
       {"data/state/opencode-state.json"},
       [](const TempDir& t) {
         put(t / "data/state/opencode-state.json", "{\n  \"after_ms\": 5\n}");
       }},
      {"hooks",
       {cli, "hooks", "install"},
       {"home/.claude/settings.json", "home/.bashrc", "config/opencode/plugin/vanto.js",
        "data/shell-hook.sh"},
       [](const TempDir& t) {
         put(t / "home/.claude/settings.json", "{\"theme\": \"dark\"}\n");
         put(t / "home/.bashrc", "alias ll='ls -l'\n");
         std::filesystem::remove_all(t / "config/opencode/plugin");
         std::filesystem::remove(t / "data/shell-hook.sh");
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    Env env = {{"HOME", tmp / "home"},
               {"ZARN_VANTO_DIR", tmp / "data"},
               {"ZARN_VANTO_STANDALONE", "1"},
               {"ZARN_VANTO_DEBUG", std::nullopt},
               {"XDG_CONFIG_HOME", tmp / "config"},
               {"XDG_DATA_HOME", std::nullopt},
               {"CLAUDE_CONFIG_DIR", std::nullopt},
               {"SHELL", "/bin/bash"},
               {"OPENCODE_DB", tmp / "opencode.db"}};
    ASSERT_TRUE(common::makeDirs(tmp / "home/.claude/projects/-w", 0755, nullptr));
    Transcript transcript(tmp / "home/.claude/projects/-w/s.jsonl", "s", "/w", 1797000000);
    transcript.append(5);
    OpencodeDB opencode(tmp / "opencode.db", 1797000000000);
    opencode.append(5);

    // What the command writes when nothing stops it.
    std::vector<std::optional<std::string>> olds, news;
    c.before(tmp);
    for (const auto& f : c.files) olds.push_back(read(tmp / f));
    vanto::testing::Child clean(c.command, env, tmp / "clean.out", tmp / "clean.err");
    ASSERT_EQ(clean.wait(std::chrono::seconds(60)), 0) << contents(tmp / "clean.err");
    for (const auto& f : c.files) {
      news.push_back(read(tmp / f));
      ASSERT_TRUE(news.back()) << f;
    }
    for (size_t i = 0; i < c.files.size(); ++i) ASSERT_NE(olds[i], news[i]) << c.files[i];

    int runs = 0;
    vanto::testing::killAtEveryStep(
        tmp.path(), c.command, env,
        [&] {
          for (size_t i = 0; i < c.files.size(); ++i) {
            auto now = read(tmp / c.files[i]);
            EXPECT_TRUE(now == olds[i] || now == news[i]) << c.files[i] << ":\n"
                                                          << now.value_or("(missing)");
          }
        },
        [&] {
          c.before(tmp);
          ++runs;
        });
    EXPECT_GT(runs, 7);
  }
}

}  // namespace
}  // namespace soak
