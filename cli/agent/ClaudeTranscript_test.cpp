#include "cli/agent/ClaudeTranscript.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/agent/ClaudeLine.hpp"
#include "cli/agent/ClaudeOffsets.hpp"
#include "common/Files.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

std::string prompt(const std::string& text, const std::string& ts = "2026-01-01T10:00:00Z") {
  return R"({"type":"user","timestamp":")" + ts +
         R"(","cwd":"/p","sessionId":"s","message":{"role":"user","content":")" + text + "\"}}\n";
}
std::string edit(const std::string& path, const std::string& ts = "2026-01-01T10:00:01Z") {
  return R"({"type":"user","timestamp":")" + ts +
         R"(","cwd":"/p","sessionId":"s","toolUseResult":{"filePath":")" + path +
         R"("},"message":{"role":"user","content":[{"type":"tool_result"}]}})"
         "\n";
}

void write(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}
void append(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::app) << data;
}

std::vector<std::string> entities(const std::vector<store::Event>& events) {
  std::vector<std::string> r;
  for (const auto& e : events) r.push_back(e.Entity);
  return r;
}

struct Read {
  std::vector<std::string> entities;
  int64_t offset = -1;
};
Read parse(const std::string& path, int64_t offset) {
  std::vector<store::Event> events;
  Read r;
  std::string err;
  EXPECT_TRUE(ParseClaudeTranscript(path, offset, &events, &r.offset, &err)) << err;
  r.entities = entities(events);
  return r;
}

TEST(ClaudeTranscript, PartialLastLineIsReadOnceCompleted) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  std::string first = prompt("one");
  std::string partial = edit("/p/a.py");
  write(f, first + partial.substr(0, 40));
  Read r = parse(f, 0);
  EXPECT_EQ(r.entities, std::vector<std::string>{""});
  EXPECT_EQ(r.offset, static_cast<int64_t>(first.size()));

  append(f, partial.substr(40));
  Read again = parse(f, r.offset);
  EXPECT_EQ(again.entities, std::vector<std::string>{"/p/a.py"});
  EXPECT_EQ(again.offset, static_cast<int64_t>(first.size() + partial.size()));

  Read nothing = parse(f, again.offset);
  EXPECT_TRUE(nothing.entities.empty());
  EXPECT_EQ(nothing.offset, again.offset);
}

TEST(ClaudeTranscript, EveryCompleteLineMovesTheOffset) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  std::string data = "garbage\n\n   \n" + std::string("\x00\xff{", 3) + "\n" + prompt("x");
  write(f, data);
  Read r = parse(f, 0);
  EXPECT_EQ(r.entities, std::vector<std::string>{""});
  EXPECT_EQ(r.offset, static_cast<int64_t>(data.size()));
}

TEST(ClaudeTranscript, ShorterFileIsReadFromTheStart) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  write(f, prompt("new"));
  Read r = parse(f, 100000);
  EXPECT_EQ(r.entities, std::vector<std::string>{""});
  EXPECT_EQ(r.offset, static_cast<int64_t>(prompt("new").size()));
}

TEST(ClaudeTranscript, EveryTruncationYieldsTheEventsOfItsCompleteLines) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  std::vector<std::string> lines = {prompt("a"), edit("/p/1"), "{broken\n", edit("/p/2"),
                                    prompt("b")};
  std::string all;
  for (const auto& l : lines) all += l;
  for (size_t cut = 0; cut <= all.size(); ++cut) {
    write(f, all.substr(0, cut));
    std::vector<std::string> want;
    size_t end = 0, pos = 0;
    for (const auto& l : lines) {
      if (pos + l.size() > cut) break;
      pos += l.size();
      end = pos;
      if (l == lines[0] || l == lines[4]) want.push_back("");
      if (l == lines[1]) want.push_back("/p/1");
      if (l == lines[3]) want.push_back("/p/2");
    }
    Read r = parse(f, 0);
    ASSERT_EQ(r.entities, want) << "cut at " << cut;
    ASSERT_EQ(r.offset, static_cast<int64_t>(end)) << "cut at " << cut;
  }
}

TEST(ClaudeTranscript, HugeLinesAreSkippedAndCounted) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  // One line just within the limit (parsed), one just over it, one of 20 MiB.
  std::string within =
      R"({"type":"user","timestamp":"2026-01-01T10:00:00Z","sessionId":"s","toolUseResult":{"filePath":"/p/big","content":")";
  std::string close = "\"}}\n";
  within += std::string(kMaxTranscriptLine - within.size() - close.size(), 'x') + close;
  ASSERT_EQ(within.size(), kMaxTranscriptLine);
  std::string over =
      R"({"type":"user","timestamp":"2026-01-01T10:00:00Z","toolUseResult":{"filePath":"/p/over","c":")";
  over += std::string(kMaxTranscriptLine - over.size() - close.size() + 1, 'y') + close;
  std::string twenty = edit("/p/twenty");
  twenty.insert(twenty.size() - 3, std::string(20u << 20, ' '));
  std::string data = within + over + twenty + edit("/p/after");
  write(f, data);
  Read r = parse(f, 0);
  EXPECT_EQ(r.entities, (std::vector<std::string>{"/p/big", "/p/after"}));
  EXPECT_EQ(r.offset, static_cast<int64_t>(data.size()));

  // A giant line still being written is not consumed.
  append(f, std::string(18u << 20, 'z'));
  Read partial = parse(f, r.offset);
  EXPECT_TRUE(partial.entities.empty());
  EXPECT_EQ(partial.offset, r.offset);
}

TEST(ClaudeTranscript, SinkReceivesBatchesAndCanStop) {
  TempDir tmp;
  std::string f = tmp / "s.jsonl";
  std::string data;
  for (int i = 0; i < 7; ++i) data += edit("/p/" + std::to_string(i));
  write(f, data);
  std::vector<size_t> sizes;
  int64_t offset = 0;
  ASSERT_TRUE(readClaudeTranscript(
      f, 0, 3,
      [&](std::vector<store::Event>& b) {
        sizes.push_back(b.size());
        return sizes.size() < 2;
      },
      &offset, nullptr));
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3}));
  // Stopped at the second batch: the offset covers only the first.
  EXPECT_EQ(offset, static_cast<int64_t>(edit("/p/0").size() * 3));
}

TEST(ClaudeTranscript, MissingFileIsAnError) {
  TempDir tmp;
  std::vector<store::Event> events;
  int64_t offset = 0;
  std::string err;
  EXPECT_FALSE(ParseClaudeTranscript(tmp / "none.jsonl", 7, &events, &offset, &err));
  EXPECT_EQ(offset, 7);
  EXPECT_NE(err.find("none.jsonl"), std::string::npos);
}

void touch(const std::string& path, time_t mtime) {
  struct timeval tv[2] = {{mtime, 0}, {mtime, 0}};
  ::utimes(path.c_str(), tv);
}

TEST(ClaudeTranscript, ListingFindsSessionsAndSubagentsNewestFirst) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp.path());
  ScopedEnv config("CLAUDE_CONFIG_DIR", std::nullopt);
  std::string projects = tmp / ".claude/projects";
  std::string a = projects + "/-p/a.jsonl";
  std::string b = projects + "/-p/b.jsonl";
  std::string sub = projects + "/-p/a/subagents/agent-1.jsonl";
  std::string flow = projects + "/-p/a/subagents/workflows/w1/agent-2.jsonl";
  for (const auto& p : {a, b, sub, flow}) write(p, "");
  write(projects + "/-p/notes.txt", "");
  write(projects + "/-p/.hidden.jsonl", "");
  write(projects + "/-p/a/subagents/agent-1.meta.json", "");
  write(projects + "/top.jsonl", "");  // not inside a project folder
  fs::create_directories(projects + "/-p/dir.jsonl");
  touch(a, 1000);
  touch(b, 4000);
  touch(sub, 3000);
  touch(flow, 2000);
  // A dangling link cannot be examined: it is ordered by path against the rest.
  fs::create_directories(projects + "/-q");
  ::symlink((tmp / "gone").c_str(), (projects + "/-q/zz.jsonl").c_str());

  std::vector<std::string> paths;
  std::string err;
  ASSERT_TRUE(ClaudeTranscripts(&paths, &err)) << err;
  std::vector<std::string> known;
  for (const auto& p : paths)
    if (p.find("/-q/") == std::string::npos) known.push_back(p);
  EXPECT_EQ(known, (std::vector<std::string>{b, sub, flow, a}));
  EXPECT_EQ(paths.size(), 5u);

  EXPECT_EQ(ClaudeSubagentTranscripts(a), (std::vector<std::string>{sub, flow}));
  EXPECT_TRUE(ClaudeSubagentTranscripts(b).empty());
}

TEST(ClaudeTranscript, ConfigDirMovesEverything) {
  TempDir tmp;
  ScopedEnv home("HOME", tmp / "home");
  {
    ScopedEnv config("CLAUDE_CONFIG_DIR", tmp / "cc");
    EXPECT_EQ(ClaudeDir(), tmp / "cc/projects");
  }
  ScopedEnv config("CLAUDE_CONFIG_DIR", "");
  EXPECT_EQ(ClaudeDir(), tmp / "home/.claude/projects");
  std::vector<std::string> paths;
  EXPECT_TRUE(ClaudeTranscripts(&paths, nullptr));
  EXPECT_TRUE(paths.empty());
}

// The recorded session: two typed prompts, hello.py written, edited and read,
// NOTES.md written by a background sub-agent; the sub-agent's prompt and the
// task notification Claude Code wrote are not the user's.
TEST(ClaudeTranscript, RecordedSessionYieldsWhatReallyHappened) {
  std::string dir = std::string(VANTO_SOURCE_DIR) +
                    "/tests/fixtures/agents/claude-projects/-home-dev-src-demo-proj/";
  std::string main = dir + "af64cef7-948b-4ca8-b417-2a44f363a11b.jsonl";
  std::vector<store::Event> events;
  int64_t offset = 0;
  ASSERT_TRUE(ParseClaudeTranscript(main, 0, &events, &offset, nullptr));
  EXPECT_EQ(offset, static_cast<int64_t>(fs::file_size(main)));
  auto subs = ClaudeSubagentTranscripts(main);
  ASSERT_EQ(subs.size(), 1u);
  std::vector<store::Event> subEvents;
  ASSERT_TRUE(ParseClaudeTranscript(subs[0], 0, &subEvents, &offset, nullptr));
  events.insert(events.end(), subEvents.begin(), subEvents.end());

  struct Want {
    double ts;
    std::string entity;
  };
  std::vector<Want> want = {
      {1797413343.305, ""},                                  // SCENARIO:main
      {1797413343.415, "/home/dev/src/demo-proj/hello.py"},  // Write
      {1797413343.451, "/home/dev/src/demo-proj/hello.py"},  // Edit
      {1797413343.485, "/home/dev/src/demo-proj/hello.py"},  // Read
      {1797413344.026, ""},                                  // SCENARIO:second
      {1797413343.595, "/home/dev/src/demo-proj/NOTES.md"},  // the sub-agent's Write
  };
  ASSERT_EQ(events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(events[i].TS, want[i].ts, 1e-6) << i;
    EXPECT_EQ(events[i].Entity, want[i].entity) << i;
    EXPECT_EQ(events[i].Session, "af64cef7-948b-4ca8-b417-2a44f363a11b") << i;
    EXPECT_EQ(events[i].Dir, "/home/dev/src/demo-proj") << i;
    EXPECT_EQ(events[i].Branch, "feature/login") << i;
  }
}

TEST(ClaudeOffsets, RoundTripAndFileFormat) {
  TempDir tmp;
  std::string f = tmp / "claude-offsets.json";
  ASSERT_TRUE(saveOffsetsTo(f, {{"/b.jsonl", 20}, {"/a.jsonl", 10}}, nullptr));
  std::string text;
  ASSERT_TRUE(common::readFile(f, &text, nullptr));
  EXPECT_EQ(text, "{\n  \"/a.jsonl\": 10,\n  \"/b.jsonl\": 20\n}");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(loadOffsetsFrom(f), (Offsets{{"/a.jsonl", 10}, {"/b.jsonl", 20}}));

  for (const char* bad : {"", "not json", "[1]", "{\"/a\": \"x\", \"/b\": 3}"}) {
    write(f, bad);
    Offsets got = loadOffsetsFrom(f);
    EXPECT_EQ(got.size(), std::string(bad).find("/b") != std::string::npos ? 1u : 0u) << bad;
  }
  EXPECT_TRUE(loadOffsetsFrom(tmp / "missing").empty());
}

TEST(ClaudeOffsets, LiveInTheStateFolder) {
  TempDir tmp;
  ScopedEnv dir("ZARN_VANTO_DIR", tmp / "data");
  EXPECT_TRUE(LoadOffsets().empty());
  ASSERT_TRUE(SaveOffsets({{"/x", 5}}, nullptr));
  EXPECT_TRUE(common::pathExists(tmp / "data/state/claude-offsets.json"));
  EXPECT_EQ(LoadOffsets(), (Offsets{{"/x", 5}}));
}

}  // namespace
}  // namespace cli::agent
