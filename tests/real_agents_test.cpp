// The real Claude Code, opencode 1.x and OpenCode 2 (fetched by
// scripts/fetch-agents.sh) driven by a scripted model on loopback, in a
// network namespace of their own, with vanto-cli's hooks installed: every row
// they leave in the database is checked. Each scenario runs the agents with a
// sandbox HOME and an installed vanto-cli whose path holds a space and quotes.

#include "tests/agents/RealAgents.hpp"

namespace realagents {
namespace {

TEST_F(RealAgents, ClaudeCode) {
  std::string claude = agents["claude"];
  ASSERT_FALSE(claude.empty());
  const std::string script = R"({
    "main": [
      [{"text": "Creating it."}, {"tool": "Write", "input": {"file_path": ")" +
                             project +
                             R"(/hello.py", "content": "print('hi')\n"}}],
      [{"tool": "Edit", "input": {"file_path": ")" +
                             project +
                             R"(/hello.py", "old_string": "hi", "new_string": "hello"}}],
      [{"tool": "Agent", "input": {"description": "Write notes", "prompt": "SCENARIO:sub Write NOTES.md.", "subagent_type": "general-purpose"}}],
      [{"tool": "Bash", "input": {"command": "ls", "description": "List files"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "Write", "input": {"file_path": ")" +
                             project +
                             R"(/NOTES.md", "content": "# Notes\n"}}],
      [{"text": "Notes written."}]
    ]
  })";
  std::vector<std::string> args = {claude, "--allowedTools", "Write,Edit,Bash,Agent,Task,Read"};
  auto with = [&](std::vector<std::string> more) {
    auto a = args;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  agent(script, with({"-p", "SCENARIO:main Please create hello.py and ask a helper for notes."}));
  agent(script, with({"--continue", "-p", "/compact"}));
  // The compaction happened: its summary is in the transcript.
  std::string transcripts;
  for (const auto& dir : fs::directory_iterator(home + "/.claude/projects"))
    for (const auto& f : fs::directory_iterator(dir.path()))
      if (f.path().extension() == ".jsonl") transcripts += contents(f.path());
  EXPECT_NE(transcripts.find("\"isCompactSummary\":true"), std::string::npos);
  // Claude Code told the session when its sub-agent finished, in a user line of its own.
  EXPECT_NE(transcripts.find("<task-notification>"), std::string::npos);

  // The typed prompt and the files the session and its sub-agent wrote; no
  // row for /compact, its summary or the sub-agent's prompt. (The write and
  // the edit of hello.py are one row when they fall in one second.)
  std::vector<std::string> hooked = settledRows(3);
  const std::string row = "claude-transcript|claude|Claude Code|~/src/demo-proj|feature/login|";
  ASSERT_FALSE(hooked.empty());
  const std::string session = hooked[0].substr(hooked[0].size() - 4);
  std::vector<std::string> distinct = hooked;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(joined(distinct), row + "|" + session + "\n" +                              //
                                  row + "~/src/demo-proj/NOTES.md|" + session + "\n" +  //
                                  row + "~/src/demo-proj/hello.py|" + session + "\n");

  // A backfill from the transcripts into a fresh data folder gives the same
  // rows; into this one, nothing new.
  Result r = run({cli, "sync-claude", "-v"}, home, {{"ZARN_VANTO_DIR", tmp / "data2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(rows("1", tmp / "data2"), hooked);
  r = run({cli, "sync-claude", "-v"}, home);
  EXPECT_EQ(r.err, "sync-claude: 2 transcript(s), 0 event(s) found, 0 new\n");
  EXPECT_EQ(rows(), hooked);
}

}  // namespace

// One session, started in a folder that is no git repository, with a
// GPT-5-family model, which gets the patch tool; its helper runs Claude and
// writes into the git project with write and edit. The typed prompt comes once
// (no helper's, no idle session's) and every written file, the patch tool's
// included, all from the session's folder; opencode's database says the same.
void RealAgents::opencodeSession(const OpencodeVersion& v, int sessionsBefore) {
  std::string opencode = agents[v.binary];
  ASSERT_FALSE(opencode.empty());
  const size_t rowsBefore = rows().size();
  configureOpencode(R"(, "agent": {"general": {"model": "fake/claude-fake"}},
                        "permission": {"external_directory": "allow"})");
  std::string plain = home + "/src/plain-dir";
  fs::create_directories(plain);
  auto file = [&](const std::string& path) {
    return "\"" + v.pathKey + "\": \"" + project + "/" + path + "\"";
  };
  const std::string script = R"({
    "main": [
      [{"text": "Patching."}, {"tool": ")" +
                             v.patchTool +
                             R"(", "input": {"patchText": "*** Begin Patch\n*** Add File: )" +
                             plain +
                             R"(/PATCHED.txt\n+patched line\n*** End Patch"}}],
      [)" + v.helperCall + R"("prompt": "SCENARIO:sub Write hello.py and NOTES.md."}}],
      [{"tool": "bash", "input": {"command": "ls", "description": "List files"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"text": "Creating it."}, {"tool": "write", "input": {)" +
                             file("hello.py") + R"(, "content": "print('hi')\n"}}],
      [{"tool": "edit", "input": {)" +
                             file("hello.py") + R"(, "oldString": "hi", "newString": "hello"}}],
      [{"tool": "write", "input": {)" +
                             file("NOTES.md") + R"(, "content": "# Notes\n"}}],
      [{"text": "Written."}]
    ]
  })";
  std::vector<std::string> argv{opencode, "run"};
  argv.insert(argv.end(), v.runArgs.begin(), v.runArgs.end());
  argv.insert(argv.end(), {"-m", "fake/gpt-5-fake", "SCENARIO:main Patch it and ask a helper."});
  agent(script, argv, {{"RUN_IN", plain}});
  const std::string expected =
      "opencode|opencode|~/src/plain-dir||\n"
      "opencode|opencode|~/src/plain-dir|feature/login|~/src/demo-proj/NOTES.md\n"
      "opencode|opencode|~/src/plain-dir|feature/login|~/src/demo-proj/hello.py\n"
      "opencode|opencode|~/src/plain-dir||~/src/plain-dir/PATCHED.txt\n";
  EXPECT_EQ(joined(withoutSourceAndSession(settledRows(rowsBefore + 4))), expected);
  Result r = run({cli, "sync-opencode", "-v"}, home);
  EXPECT_EQ(r.status, 0) << r.err;
  lastSyncFound = std::atoi(r.err.c_str() + r.err.find(' '));
  EXPECT_EQ(joined(withoutSourceAndSession(rows("source = 'opencode-db'"))), expected);
  expectProjectsAndOnePromptPerSession(sessionsBefore + 1);
}

namespace {

const OpencodeVersion kOpencode1{
    "opencode1",
    "apply_patch",
    "filePath",
    R"({"tool": "task", "input": {"description": "Write hello", "subagent_type": "general", )",
    {}};
// --standalone: without it `opencode run` leaves a background service running.
const OpencodeVersion kOpencode2{
    "opencode2",
    "patch",
    "path",
    R"({"tool": "subagent", "input": {"description": "Write hello", "agent": "general", )",
    {"--standalone"}};

TEST_F(RealAgents, Opencode1) {
  opencodeSession(kOpencode1);
}

TEST_F(RealAgents, Opencode2) {
  opencodeSession(kOpencode2);
}

// A machine that upgraded: a session of opencode 1.x, a sync, then OpenCode 2
// in the same home. OpenCode 2 keeps the 1.x tables in the same database and
// copies their messages into its own; every session still counts once, and
// each schema goes on from its own cutoff.
TEST_F(RealAgents, OpencodeUpgradedFrom1To2) {
  opencodeSession(kOpencode1);
  const int found1 = lastSyncFound;
  // The second session stands for one started later: `beat` records one
  // prompt a minute per folder, and its rate limit would drop this one.
  for (const auto& f : fs::directory_iterator(data + "/state"))
    if (f.path().filename().string().rfind("beat-", 0) == 0) fs::remove(f.path());
  opencodeSession(kOpencode2, 1);
  // The same session's events, none of the 1.x session's again.
  EXPECT_GT(found1, 0);
  EXPECT_EQ(lastSyncFound, found1);

  common::Db db;
  const std::string path = home + "/.local/share/opencode/opencode.db";
  ASSERT_TRUE(db.open(path, SQLITE_OPEN_READONLY, nullptr));
  common::Stmt copied(
      db,
      "SELECT (SELECT COUNT(*) FROM session_v2), "
      "(SELECT COUNT(*) FROM session_message WHERE id IN (SELECT id FROM message))");
  ASSERT_TRUE(copied.ok()) << copied.error();
  ASSERT_EQ(copied.step(), SQLITE_ROW);
  EXPECT_GT(copied.int64(0), 2) << "sessions of both lines";
  EXPECT_GT(copied.int64(1), 0) << "the 1.x messages copied into the 2.x tables";

  std::string state = contents(data + "/state/opencode-state.json");
  EXPECT_NE(state.find("\"after_ms\": 1"), std::string::npos) << state;
  EXPECT_NE(state.find("\"v2_after_ms\": 1"), std::string::npos) << state;
  Result again = run({cli, "sync-opencode", "-v"}, home);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "sync-opencode: 0 event(s) found, 0 new\n");
}

}  // namespace
}  // namespace realagents
