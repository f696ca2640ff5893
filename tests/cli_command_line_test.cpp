// Every command of the real vanto-cli, typed wrong and asked for help: the
// commands vanto-cli hands over to vanto-cli-sync and vanto-cli-upload answer
// the same way as those it runs itself.

#include <gtest/gtest.h>

#include "common/Files.hpp"
#include "testing/Files.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace {

using std::chrono::seconds;
using vanto::testing::contents;
using vanto::testing::TempDir;

struct Outcome {
  std::optional<int> status;
  std::string out, err;
};

Outcome cli(const TempDir& tmp, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(VANTO_BIN_DIR) + "/vanto-cli");
  // As if the app ran: a command that got past its options would do its work.
  vanto::testing::Child child(args,
                              {{"HOME", tmp / "home"},
                               {"ZARN_VANTO_DIR", tmp / "data"},
                               {"ZARN_VANTO_STANDALONE", "1"},
                               {"ZARN_VANTO_SERVER", "http://127.0.0.1:9"},
                               {"ZARN_VANTO_DEBUG", std::nullopt}},
                              tmp / "out", tmp / "err");
  Outcome r;
  r.status = child.wait(seconds(30));
  r.out = contents(tmp / "out");
  r.err = contents(tmp / "err");
  return r;
}

struct Case {
  std::vector<std::string> args;  // the command and its sub-command, if any
  std::string prefix;             // of its errors
  std::string usage;              // the first line of its help
};

const Case kCommands[] = {
    {{"today"}, "today:", "usage: vanto-cli today"},
    {{"--today"}, "today:", "usage: vanto-cli today"},
    {{"beat", "--tool", "shell"}, "beat:", "usage: vanto-cli beat --tool T [options]"},
    {{"sync-claude"}, "sync-claude:", "usage: vanto-cli sync-claude [options]"},
    {{"sync-opencode"}, "sync-opencode:", "usage: vanto-cli sync-opencode [options]"},
    {{"sync-codex"}, "sync-codex:", "usage: vanto-cli sync-codex [options]"},
    {{"sync-gemini"}, "sync-gemini:", "usage: vanto-cli sync-gemini [options]"},
    {{"sync-copilot"}, "sync-copilot:", "usage: vanto-cli sync-copilot [options]"},
    {{"sync-qwen"}, "sync-qwen:", "usage: vanto-cli sync-qwen [options]"},
    {{"sync"}, "sync:", "usage: vanto-cli sync [options]"},
    {{"report"},
     "report:",
     "usage: vanto-cli report [--today|--week|--from DATE --to DATE] [--by KEY] [--format "
     "table|json|csv]"},
    {{"upload"}, "upload:", "usage: vanto-cli upload [options]"},
    {{"hooks", "install"}, "hooks:", "usage: vanto-cli hooks install|status|uninstall"},
    {{"hooks", "status"}, "hooks:", "usage: vanto-cli hooks install|status|uninstall"},
    {{"hooks", "uninstall"}, "hooks:", "usage: vanto-cli hooks install|status|uninstall"},
};

std::string firstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(CliCommandLine, AnUnknownFlagFailsEveryCommandAndDoesNothing) {
  for (const Case& c : kCommands) {
    // Named as the help names it, however it was typed.
    for (const char* flag : {"--bogus", "-bogus"}) {
      TempDir tmp;
      std::vector<std::string> args = c.args;
      args.push_back(flag);
      Outcome r = cli(tmp, args);
      SCOPED_TRACE(args[0] + " " + flag);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(firstLine(r.err), c.prefix + " flag provided but not defined: --bogus");
      EXPECT_NE(r.err.find("\n" + c.usage + "\n"), std::string::npos) << r.err;
      EXPECT_FALSE(common::pathExists(tmp / "home/.claude"));
      EXPECT_FALSE(common::pathExists(tmp / "home/.zshrc"));
      EXPECT_FALSE(common::pathExists(tmp / "data/vanto.db"));
    }
  }
}

TEST(CliCommandLine, HelpOfEveryCommandIsItsOwn) {
  TempDir tmp;
  for (const Case& c : kCommands) {
    std::vector<std::string> args = c.args;
    args.push_back("--help");
    Outcome r = cli(tmp, args);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(firstLine(r.out), c.usage);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
