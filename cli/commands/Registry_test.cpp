#include "cli/commands/Registry.hpp"
#include "cli/commands/testing/RunCommand.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "testing/TempDir.hpp"

namespace cli {
namespace {

using testing::Outcome;

Outcome run(const Args& args) {
  return testing::runCommand(Dispatch, args);
}

const char* const kUsage =
    "vanto-cli — records what AI agents and the shell do for vanto, the vanto.zarn tray app\n"
    "\n"
    "  today                            print today's counted time, as the tray shows it\n"
    "  report [--week] [--by KEY]       where the time went, by project, branch, app, tool, agent "
    "or "
    "day\n"
    "  hooks install|status|uninstall   install the Claude Code hooks, the opencode plugin and the "
    "shell hook\n"
    "  sync-claude [-v] [--hook]        sync heartbeats from Claude Code transcripts (hook target; "
    "first run backfills)\n"
    "  sync-opencode [-v] [--all]       sync heartbeats from opencode's database (first run "
    "backfills)\n"
    "  sync [-v]                        both of the above\n"
    "  upload [--loop] [-v]             drain the local queue to the server (--loop to keep "
    "going)\n"
    "  beat --tool T [--entity F]... [--project-folder D] [--session S] [--force] record a "
    "heartbeat from an adapter\n"
    "  --version                        print the version\n"
    "\n"
    "The data folder is ~/.vanto.zarn; ZARN_VANTO_DIR overrides it for both the CLI and the app.\n"
    "upload sends with the account key in vanto.key there (the app's setup writes it), else\n"
    "$ZARN_VANTO_KEY; to $ZARN_VANTO_SERVER, else the server named in the data folder's\n"
    "server file, else http://localhost:8080.\n";

TEST(Dispatch, UsageOnStandardOutput) {
  for (Args args : {Args{}, Args{"-h"}, Args{"--help"}, Args{"help"}, Args{"help", "beat"}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Dispatch, UnknownArgumentIsQuoted) {
  const std::pair<std::string, std::string> cases[] = {
      {"frob", "\"frob\""},
      {"", "\"\""},
      {"-v", "\"-v\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {"\x1b[31mred", "\"\\x1b[31mred\""},
      {"\xc2\x85", "\"\\u0085\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xff\""},
      {"cut\xe2\x82", "\"cut\\xe2\\x82\""},
  };
  for (const auto& [arg, quoted] : cases) {
    Outcome r = run({arg, "--tool", "x"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unknown argument " + quoted + " (try --help)\n");
  }
}

TEST(Dispatch, OnlyBuiltCommandsRun) {
  for (const Command& c : Commands()) {
    if (c.run) continue;
    Outcome r = run({std::string(c.name)});
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_EQ(r.err, "unknown argument \"" + std::string(c.name) + "\" (try --help)\n");
  }
  EXPECT_NE(FindCommand("beat"), nullptr);
  EXPECT_EQ(FindCommand("--today"), FindCommand("today"));
  EXPECT_EQ(FindCommand("--beat"), nullptr);
}

TEST(Dispatch, FailPrintsThePrefixAndGivesTwo) {
  std::ostringstream err;
  EXPECT_EQ(fail(err, "beat:", "database is locked"), 2);
  EXPECT_EQ(err.str(), "beat: database is locked\n");
}

}  // namespace
}  // namespace cli
