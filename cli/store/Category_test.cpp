#include "cli/store/Category.hpp"

#include <gtest/gtest.h>

namespace cli::store {
namespace {

Span span(std::string app, std::string tool, bool agent = false, std::string site = "") {
  Span s;
  s.App = std::move(app);
  s.Tool = std::move(tool);
  s.AgentActive = agent;
  s.Site = std::move(site);
  return s;
}

TEST(Category, FirstMatchingRuleWins) {
  struct Case {
    Span span;
    const char* want;
  };
  const Case cases[] = {
      {span("Safari", "", false, "GitHub"), "web work"},
      {span("Google Chrome", "claude", true), "browsing"},  // a browser even with an agent at work
      {span("FIREFOX", ""), "browsing"},
      {span("Terminal", "", true), "ai coding"},
      {span("", "Aider"), "ai coding"},  // agent tools compare case-insensitively
      {span("Terminal", "qwen"), "ai coding"},
      {span("Terminal", "copilot"), "ai coding"},
      {span("Slack", "vscode"), "coding"},
      {span("Slack", "VSCode"), "communicating"},  // developer tools do not
      {span("iTerm2", ""), "coding"},
      {span("WezTerm", ""), "coding"},
      {span("", "shell"), "coding"},
      {span("zoom.us", ""), "communicating"},
      {span("Figma", ""), "designing"},
      {span("Spotify", ""), ""},
      {span("", ""), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Category(c.span), c.want) << c.span.App << "/" << c.span.Tool;
}

}  // namespace
}  // namespace cli::store
