#include "cli/agent/HookInput.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "common/Files.hpp"

namespace cli::agent {
namespace {
using namespace std::chrono_literals;

TEST(HookInput, ParsesTheRecordedPayloads) {
  std::string dir = std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/claude-hooks/";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".json") continue;
    std::string text;
    ASSERT_TRUE(common::readFile(entry.path(), &text, nullptr));
    HookInput in;
    ASSERT_TRUE(parseHookInput(text, &in)) << entry.path();
    EXPECT_EQ(in.sessionId, "c122211f-3370-40f5-a514-bd2f20ce2595") << entry.path();
    EXPECT_TRUE(in.transcriptPath.ends_with("/c122211f-3370-40f5-a514-bd2f20ce2595.jsonl"));
    EXPECT_EQ(in.cwd, "/home/dev/src/demo-proj");
    EXPECT_NE(entry.path().filename().string().find(in.hookEventName), std::string::npos);
  }
}

TEST(HookInput, AnythingElseLeavesItEmpty) {
  for (const char* bad : {"", "{", "[]", "null", "\"x\"", R"({"session_id": 5})",
                          R"({"transcript_path": ["a"]})", "\xff\xfe"}) {
    HookInput in;
    in.sessionId = "stale";
    EXPECT_FALSE(parseHookInput(bad, &in)) << bad;
    EXPECT_EQ(in.sessionId, "");
  }
  HookInput in;
  EXPECT_TRUE(parseHookInput(R"({"session_id": null, "other": 1})", &in));
  EXPECT_EQ(in.sessionId, "");
}

TEST(HookInput, ReadsAtMostTheLimit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string data(100, 'a');
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), 100);
  std::string got;
  // The writer keeps the pipe open: the limit ends the read, not the end of input.
  ASSERT_TRUE(readInputBounded(fds[0], 60, 2s, &got));
  EXPECT_EQ(got, std::string(60, 'a'));
  ::close(fds[1]);
  ASSERT_TRUE(readInputBounded(fds[0], 100, 2s, &got));
  EXPECT_EQ(got, std::string(40, 'a'));
  ::close(fds[0]);
}

TEST(HookInput, InputThatNeverEndsIsGivenUp) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "{", 1), 1);
  auto start = std::chrono::steady_clock::now();
  std::string got = "untouched";
  EXPECT_FALSE(readInputBounded(fds[0], kHookInputLimit, 200ms, &got));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 200ms);
  EXPECT_LT(waited, 2s);
  EXPECT_EQ(got, "untouched");
  ::close(fds[1]);
  ::close(fds[0]);
}

}  // namespace
}  // namespace cli::agent
