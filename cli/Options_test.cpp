#include "cli/Options.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace cli {
namespace {

struct Parsed {
  std::string tool, source = "cli";
  bool force = false;
  int64_t time = 0;
  std::vector<std::string> entities;
  std::vector<std::string> rest;
  Options::Result result;
  std::string err;
};

Parsed parse(std::vector<std::string> args) {
  Parsed p;
  Options o("test:", "usage: test [options]");
  o.addText("tool", &p.tool, "agent", "T");
  o.addText("source", &p.source, "adapter");
  o.addBool("force", &p.force, "send anyway");
  o.addInt64("time", &p.time, "unix seconds");
  o.addMulti("entity", &p.entities, "file", "F");
  p.result = o.parse(args, &p.err);
  p.rest = o.rest();
  return p;
}

TEST(Options, SpellingsOfOptionsAndValues) {
  Parsed p = parse({"-tool", "claude", "--source=shell", "--force", "-time=-5", "--entity", "/a",
                    "-entity=/b", "--entity", "--looks-like-an-option"});
  ASSERT_EQ(p.result, Options::Result::kOk) << p.err;
  EXPECT_EQ(p.tool, "claude");
  EXPECT_EQ(p.source, "shell");
  EXPECT_TRUE(p.force);
  EXPECT_EQ(p.time, -5);
  EXPECT_EQ(p.entities, (std::vector<std::string>{"/a", "/b", "--looks-like-an-option"}));
  EXPECT_TRUE(p.rest.empty());

  p = parse({"--tool="});  // an explicit empty value
  EXPECT_EQ(p.result, Options::Result::kOk);
  EXPECT_EQ(p.tool, "");
  EXPECT_EQ(parse({"--force=false"}).force, false);
  EXPECT_EQ(parse({}).source, "cli");  // defaults stay
}

TEST(Options, StopsAtTheFirstArgument) {
  Parsed p = parse({"--force", "file", "--tool", "x"});
  EXPECT_EQ(p.result, Options::Result::kOk);
  EXPECT_EQ(p.tool, "");
  EXPECT_EQ(p.rest, (std::vector<std::string>{"file", "--tool", "x"}));
  // A boolean takes no separate value: "true" is the first argument.
  EXPECT_EQ(parse({"--force", "true"}).rest, std::vector<std::string>{"true"});
  EXPECT_EQ(parse({"--", "--force"}).rest, std::vector<std::string>{"--force"});
  EXPECT_EQ(parse({"-", "--force"}).rest, (std::vector<std::string>{"-", "--force"}));
}

TEST(Options, Errors) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      // Named as the help shows them, however they were typed.
      {{"-nope"}, "flag provided but not defined: --nope"},
      {{"--x"}, "flag provided but not defined: -x"},
      {{"-tool"}, "flag needs an argument: --tool"},
      {{"--time", "soon"}, "invalid value \"soon\" for --time: not a whole number"},
      {{"--time", "12x"}, "invalid value \"12x\" for --time: not a whole number"},
      {{"--time="}, "invalid value \"\" for --time: not a whole number"},
      {{"--force=maybe"}, "invalid boolean value \"maybe\" for --force"},
      {{"---tool", "x"}, "bad flag syntax: ---tool"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& [args, want] : cases) {
    Parsed p = parse(args);
    EXPECT_EQ(p.result, Options::Result::kError) << args[0];
    EXPECT_EQ(p.err, want);
  }
  EXPECT_EQ(parse({"-h"}).result, Options::Result::kHelp);
  EXPECT_EQ(parse({"--tool", "x", "--help"}).result, Options::Result::kHelp);
}

TEST(Options, CommandLineStreamsAndStatus) {
  std::string tool;
  bool verbose = false;
  Options o("beat:", "usage: vanto-cli beat [options]");
  o.addText("tool", &tool, "agent name", "T");
  o.addBool("v", &verbose, "say more");
  const std::string list =
      "usage: vanto-cli beat [options]\n"
      "  --tool T                         agent name\n"
      "  -v                               say more\n";
  std::ostringstream out, err;
  EXPECT_EQ(parseCommandLine(o, {"--help"}, out, err), 0);
  EXPECT_EQ(out.str(), list);
  EXPECT_EQ(err.str(), "");
  out.str("");
  EXPECT_EQ(parseCommandLine(o, {"--bad"}, out, err), 2);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "beat: flag provided but not defined: --bad\n" + list);
  EXPECT_EQ(parseCommandLine(o, {"--tool", "x"}, out, err), std::nullopt);
}

}  // namespace
}  // namespace cli
