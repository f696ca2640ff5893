#include "cli/agent/GeminiChat.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;
namespace fs = std::filesystem;

const std::string kMeta =
    R"({"sessionId":"s1","projectHash":"h","startTime":"2027-01-02T23:00:44.237Z","kind":"main"})"
    "\n";

std::string user(const std::string& id, const std::string& content,
                 const std::string& ts = "2027-01-02T23:00:44.527Z") {
  return R"({"id":")" + id + R"(","timestamp":")" + ts + R"(","type":"user","content":)" + content +
         "}\n";
}
std::string text(const std::string& t) {
  return R"([{"text":")" + t + R"("}])";
}
// A model record with one tool call.
std::string call(const std::string& id, const std::string& tool, const std::string& path,
                 const std::string& status, const std::string& ts = "2027-01-02T23:00:45.055Z") {
  return R"({"id":")" + id +
         R"(","timestamp":"2027-01-02T23:00:44.852Z","type":"gemini","content":"","toolCalls":[{"id":"c","name":")" +
         tool + R"(","args":{"file_path":")" + path + R"("},"status":")" + status +
         R"(","timestamp":")" + ts +
         R"("}]})"
         "\n";
}

struct Read {
  std::vector<std::string> rows;  // "ts|entity|session|dir"
  int64_t offset = -1;
  bool ok = false, malformed = false;
  std::string err;
};

Read read(const std::string& path, int64_t offset = 0) {
  Read r;
  std::vector<store::Event> events;
  int64_t badLine = 0;
  r.ok = ReadGeminiChat(path, offset, &events, &r.offset, &badLine, &r.err);
  r.malformed = badLine > 0;
  for (const auto& e : events)
    r.rows.push_back(std::to_string(static_cast<int64_t>(e.TS)) + "|" + e.Entity + "|" + e.Session +
                     "|" + e.Dir);
  return r;
}

class GeminiChatTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"GEMINI_CLI_HOME", tmp.path()};
  std::string project = tmp / ".gemini/tmp/demo";
  std::string path = project + "/chats/session-2027-01-02T23-00-s1.jsonl";
  void SetUp() override {
    fs::create_directories(project + "/chats");
    std::ofstream(project + "/.project_root") << "/w";
  }
  void write(const std::string& file, const std::string& data) {
    fs::create_directories(fs::path(file).parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
  }
};

TEST_F(GeminiChatTest, OnlyTypedPromptsCount) {
  struct Case {
    const char* name;
    std::string record;
    size_t prompts;
  } cases[] = {
      {"typed", user("u", text("fix it")), 1},
      {"injected context",
       user("u", text("<session_context>\\nThis is the Gemini CLI.</session_context>")), 0},
      {"tool result",
       user("u", R"([{"functionResponse":{"id":"c","name":"write_file","response":{}}}])"), 0},
      {"blank", user("u", text(" ")), 0},
  };
  for (const auto& c : cases) {
    write(path, kMeta + c.record);
    Read r = read(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.rows.size(), c.prompts) << c.name;
    if (c.prompts) EXPECT_EQ(r.rows[0], "1798930844||s1|/w") << c.name;
  }
  // A sub-agent's chat (chats/<parent>/<child>.jsonl): its prompt was
  // delegated; its edits are its parent session's.
  std::string sub = project + "/chats/s1/child.jsonl";
  write(sub, R"({"sessionId":"child","kind":"subagent","directories":["/w"]})"
             "\n" +
                 user("u", text("write notes")) +
                 call("m", "write_file", "/w/NOTES.md", "success"));
  EXPECT_EQ(read(sub).rows, (std::vector<std::string>{"1798930845|/w/NOTES.md|s1|/w"}));
  EXPECT_EQ(GeminiSubagentChats(path, "s1"), (std::vector<std::string>{sub}));
}

// Records are settled before anything is decided: the last copy of an id
// counts, "$patch" rewrites a record, "$set" the chat's own fields.
TEST_F(GeminiChatTest, RewrittenRecordsAreSettledFirst) {
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> rows;
  } cases[] = {
      {"scheduled, then written",
       call("m", "write_file", "/w/a.py", "scheduled", "2027-01-02T23:00:44.852Z") +
           call("m", "write_file", "/w/a.py", "success"),
       {"1798930845|/w/a.py|s1|/w"}},
      {"written, then rewritten as failed",
       call("m", "replace", "/w/a.py", "success") + call("m", "replace", "/w/a.py", "error"),
       {}},
      {"written again after a $set",
       call("m", "replace", "/w/a.py", "scheduled") +
           R"({"$set":{"lastUpdated":"x"}})"
           "\n" +
           call("m", "replace", "/w/a.py", "success") + call("m", "replace", "/w/a.py", "success"),
       {"1798930845|/w/a.py|s1|/w"}},
      {"a record between two copies",
       call("m", "write_file", "/w/a.py", "success") + user("u", text("typed")) +
           call("m", "write_file", "/w/a.py", "error"),
       {"1798930844||s1|/w"}},
      {"a failed replace and a read",
       call("m", "replace", "/w/a.py", "error") + call("n", "read_file", "/w/b.py", "success"),
       {}},
      {"patched into a prompt",
       user("u", text("<session_context>x</session_context>")) +
           R"({"$patch":{"updates":[{"id":"u","content":[{"text":"typed after all"}]}]}})"
           "\n",
       {"1798930844||s1|/w"}},
      {"patched out of a prompt",
       user("u", text("typed")) +
           R"({"$patch":{"updates":[{"id":"u","content":[{"text":"<session_context>y</session_context>"}]}]}})"
           "\n",
       {}},
      {"session set later",
       user("u", text("typed")) + R"({"$set":{"sessionId":"s2"}})"
                                  "\n",
       {"1798930844||s2|/w"}},
  };
  for (const auto& c : cases) {
    write(path, kMeta + c.lines);
    Read r = read(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.rows, c.rows) << c.name;
  }
}

// Records as long as real ones: what the reader needs among kilobytes of
// thoughts, file contents and tool output it does not.
std::string bulk(char c) {
  std::string s;
  for (int i = 0; i < 300; ++i) s += std::string("say \\\"") + c + "\\\" \\\\ {]\\n";
  return s;
}
std::string longCall(const std::string& id, const std::string& status,
                     const std::string& firstTool = "") {
  std::string record = R"({"id":")" + id +
                       R"(","timestamp":"2027-01-02T23:00:44.852Z","type":"gemini","content":"",)"
                       R"("thoughts":[{"subject":"plan","description":")" +
                       bulk('t') + R"("}],"tokens":{"input":120},"toolCalls":[)";
  if (!firstTool.empty())
    record += R"({"id":"r","name":")" + firstTool +
              R"(","args":{"file_path":"/w/b.py"},)"
              R"("status":"success","result":[{"functionResponse":{"response":{"output":")" +
              bulk('o') + R"("}}}]},)";
  return record + R"({"id":"c","name":"write_file","args":{"file_path":"/w/a.py","content":")" +
         bulk('c') + R"("},"status":")" + status +
         R"(","timestamp":"2027-01-02T23:00:45.055Z","resultDisplay":{"fileDiff":")" + bulk('d') +
         R"("}}]})"
         "\n";
}

TEST_F(GeminiChatTest, LongRecordsAreReadForWhatTheySay) {
  struct Case {
    const char* name;
    std::string lines;
    std::vector<std::string> rows;
  } cases[] = {
      {"scheduled, then written",
       longCall("m", "scheduled") + longCall("m", "success"),
       {"1798930845|/w/a.py|s1|/w"}},
      {"written, then failed", longCall("m", "success") + longCall("m", "error"), {}},
      {"a read before the write",
       longCall("m", "success", "read_file"),
       {"1798930845|/w/a.py|s1|/w"}},
      {"a replace before the write",
       longCall("m", "success", "replace"),
       {"1798930844|/w/b.py|s1|/w", "1798930845|/w/a.py|s1|/w"}},
      {"a long typed prompt", user("u", text(bulk('p'))), {"1798930844||s1|/w"}},
      {"a long tool result, its type last",
       R"({"id":"u","timestamp":"2027-01-02T23:00:44.527Z","content":[{"functionResponse":)"
       R"({"response":{"output":")" +
           bulk('r') +
           R"("}}}],"type":"user"})"
           "\n",
       {}},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.lines.size(), 4096u) << c.name;
    write(path, kMeta + c.lines);
    Read r = read(path);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_FALSE(r.malformed) << c.name << ": " << r.err;
    EXPECT_EQ(r.rows, c.rows) << c.name;
  }

  // A long record broken past its tool's name still fails the chat at its line.
  std::string broken = longCall("m", "success");
  broken.insert(broken.size() - 10, "\"");
  write(path, kMeta + broken + user("v", text("later")));
  Read r = read(path);
  EXPECT_TRUE(r.malformed);
  EXPECT_EQ(r.err, path + ": line 2 is not a JSON object");
}

TEST_F(GeminiChatTest, PartialLineAndUnchangedChats) {
  std::string edit = call("m", "write_file", "/w/a.py", "success");
  write(path, kMeta + user("u", text("go")) + edit.substr(0, 30));
  Read first = read(path);
  EXPECT_EQ(first.rows, (std::vector<std::string>{"1798930844||s1|/w"}));
  EXPECT_EQ(first.offset, static_cast<int64_t>(fs::file_size(path) - 30));
  std::ofstream(path, std::ios::app) << edit.substr(30);
  Read second = read(path, first.offset);
  EXPECT_EQ(second.rows.back(), "1798930845|/w/a.py|s1|/w");
  EXPECT_TRUE(read(path, second.offset).rows.empty());
}

TEST_F(GeminiChatTest, ALineThatIsNotJsonFailsTheChat) {
  write(path, kMeta + user("u", text("go")) + "{\"id\":\n");
  Read r = read(path);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.malformed);
  EXPECT_EQ(r.err, path + ": line 3 is not a JSON object");
  EXPECT_TRUE(r.rows.empty());

  // A broken record is named by its own line, also when a later line shows it.
  for (const std::string& after : {user("v", text("later")), std::string()}) {
    write(path, kMeta + user("u", text("go")) + "{\"id\":\"m\",\"type\":}\n" + after);
    r = read(path);
    EXPECT_TRUE(r.malformed) << after;
    EXPECT_EQ(r.err, path + ": line 3 is not a JSON object") << after;
  }
}

TEST_F(GeminiChatTest, FolderFromProjectsJsonWithoutProjectRoot) {
  fs::remove(project + "/.project_root");
  std::ofstream(tmp / ".gemini/projects.json") << R"({"projects":{"/elsewhere":"demo"}})";
  write(path, kMeta + user("u", text("go")));
  EXPECT_EQ(read(path).rows, (std::vector<std::string>{"1798930844||s1|/elsewhere"}));
}

// The recorded session, resumed once, and its sub-agent.
TEST(GeminiRecorded, TypedPromptsAndWrittenFiles) {
  TempDir tmp;
  ScopedEnv home("GEMINI_CLI_HOME", tmp.path());
  fs::create_directories(tmp / ".gemini");
  fs::copy(std::string(VANTO_SOURCE_DIR) + "/tests/fixtures/agents/gemini", tmp / ".gemini",
           fs::copy_options::recursive);
  std::vector<std::string> rows;
  for (const auto& path : GeminiChats()) {
    Read r = read(path);
    ASSERT_TRUE(r.ok) << path;
    rows.insert(rows.end(), r.rows.begin(), r.rows.end());
  }
  std::sort(rows.begin(), rows.end());
  const std::string s = "|014db0c1-6f24-4522-88fe-bb033e8d9df6|/home/dev/src/demo-proj";
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "1798930844|" + s, "1798930845|/home/dev/src/demo-proj/hello.py" + s,
                      "1798930845|/home/dev/src/demo-proj/hello.py" + s,
                      "1798930846|/home/dev/src/demo-proj/NOTES.md" + s,
                      "1798930850|/home/dev/src/demo-proj/hello.py" + s, "1798930850|" + s}));
}

}  // namespace
}  // namespace cli::agent
