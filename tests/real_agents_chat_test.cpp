// The real GitHub Copilot CLI and Qwen Code (fetched by scripts/fetch-agents.sh)
// against the scripted model speaking Chat Completions, with vanto-cli's hooks
// installed: one session each with a typed prompt, a file written and edited,
// a sub-agent writing a file and a shell command, then continued with a second
// typed prompt and one more edit. The rows the hooks leave are the typed
// prompts and the files, with project and branch; a backfill from the agent's
// session files into a fresh data folder gives the same rows, and into this
// one nothing new.

#include <ctime>

#include "tests/agents/RealAgents.hpp"

namespace realagents {
namespace {

// Two runs of one agent's session; `run` gives the command line of a run
// after the agent (the model's address is known inside the sandbox only, in
// $MODEL_URL).
struct ChatAgent {
  std::string binary;   // key of the fetched agent
  std::string command;  // sync-<agent>
  std::string source;   // the rows' source
  std::string app;      // the rows' app
  std::string script;   // the model's turns, PROJECT standing for the project folder
  std::function<std::vector<std::string>(const std::string& agent, const std::string& prompt,
                                         bool again)>
      run;
};

std::string withProject(std::string text, const std::string& project) {
  for (size_t at; (at = text.find("PROJECT")) != std::string::npos;) text.replace(at, 7, project);
  return text;
}

class RealChatAgents : public RealAgents {
 protected:
  void session(const ChatAgent& a) {
    const std::string bin = agents[a.binary];
    ASSERT_FALSE(bin.empty());
    const std::string script = withProject(a.script, project);
    agent(script, a.run(bin,
                        "SCENARIO:main Please create hello.py, edit it, and ask a helper "
                        "to write notes.",
                        false));
    // Rows are kept per second: the continuation's prompt starts in a second
    // of its own, so that the two prompts are two rows.
    const std::time_t ended = std::time(nullptr);
    vanto::testing::eventually([&] { return std::time(nullptr) > ended; }, std::chrono::seconds(5));
    agent(script, a.run(bin, "SCENARIO:second Make the greeting nicer.", true));
    EXPECT_EQ(contents(project + "/hello.py"), "print('hello, world')\n");
    EXPECT_EQ(contents(project + "/NOTES.md"), "# Notes\n");

    // The hooks' rows: the two typed prompts and the three files of the
    // session, the sub-agent's among them, nothing for the sub-agent's
    // prompt, the shell command or a file only read.
    // They write from processes of their own, still running when the agent
    // has exited: wait for both prompts and both files, not for a count (a
    // file the hooks saw in two minutes is two rows).
    auto complete = [](const std::vector<std::string>& rows) {
      size_t prompts = 0;
      bool notes = false, hello = false;
      for (const auto& r : rows) {
        prompts += r.find("|feature/login||") != std::string::npos;
        notes |= r.find("/NOTES.md|") != std::string::npos;
        hello |= r.find("/hello.py|") != std::string::npos;
      }
      return prompts >= 2 && notes && hello;
    };
    EXPECT_TRUE(
        vanto::testing::eventually([&] { return complete(rows()); }, std::chrono::seconds(15)))
        << joined(rows());
    std::vector<std::string> hooked = settledRows(rows().size());
    ASSERT_FALSE(hooked.empty());
    const std::string session = hooked[0].substr(hooked[0].size() - 4);
    std::vector<std::string> distinct = hooked;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    const std::string prefix = a.source + "|" + a.binary + "|" + a.app + "|";
    const std::string where = "~/src/demo-proj|feature/login|";
    ASSERT_EQ(distinct.size(), 3u) << joined(hooked);
    EXPECT_EQ(joined(distinct), prefix + where + "|" + session + "\n" +  //
                                    prefix + where + "~/src/demo-proj/NOTES.md|" + session + "\n" +
                                    prefix + where + "~/src/demo-proj/hello.py|" + session + "\n");
    EXPECT_EQ(std::count(hooked.begin(), hooked.end(), distinct[0]), 2) << joined(hooked);

    // A backfill from the session files into a fresh data folder: the same
    // rows (a file edited twice within a minute may be one row more there:
    // the hooks record a file at most once a minute); into this one, nothing.
    Result r = run({cli, a.command, "-v"}, home, {{"ZARN_VANTO_DIR", tmp / "data2"}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> backfilled = rows("1", tmp / "data2");
    backfilled.erase(std::unique(backfilled.begin(), backfilled.end()), backfilled.end());
    EXPECT_EQ(joined(backfilled), joined(distinct));
    EXPECT_EQ(rows("title = ''", tmp / "data2").size(), 2u);
    r = run({cli, a.command, "-v"}, home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(" new\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", 0 new\n"), std::string::npos) << r.err;
    EXPECT_EQ(rows(), hooked);
  }
};

TEST_F(RealChatAgents, GitHubCopilotCli) {
  session({"copilot", "sync-copilot", "copilot-session", "GitHub Copilot CLI",
           R"js({
    "main": [
      [{"text": "Creating."}, {"tool": "create", "input": {"path": "PROJECT/hello.py", "file_text": "print('hi')\n"}}],
      [{"tool": "edit", "input": {"path": "PROJECT/hello.py", "old_str": "print('hi')", "new_str": "print('hello')"}}],
      [{"tool": "task", "input": {"prompt": "SCENARIO:sub Write a NOTES.md file.", "description": "Write notes", "agent_type": "general-purpose", "name": "notes"}}],
      [{"tool": "bash", "input": {"command": "git status --short", "description": "Show status"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "create", "input": {"path": "PROJECT/NOTES.md", "file_text": "# Notes\n"}}],
      [{"text": "Notes written to NOTES.md."}]
    ],
    "second": [
      [{"tool": "view", "input": {"path": "PROJECT/hello.py"}}],
      [{"tool": "edit", "input": {"path": "PROJECT/hello.py", "old_str": "print('hello')", "new_str": "print('hello, world')"}}],
      [{"text": "Updated."}]
    ]
  })js",
           [](const std::string& bin, const std::string& prompt, bool again) {
             // Offline, against the model at $MODEL_URL, every tool allowed.
             std::vector<std::string> argv = {
                 "/bin/sh",
                 "-c",
                 "COPILOT_PROVIDER_BASE_URL=\"$MODEL_URL/v1\" COPILOT_OFFLINE=true "
                 "COPILOT_MODEL=gpt-4.1 COPILOT_AUTO_UPDATE=false exec \"$@\"",
                 "sh",
                 bin,
                 "--allow-all",
                 "--no-auto-update"};
             if (again) argv.push_back("--continue");
             argv.insert(argv.end(), {"-p", prompt});
             return argv;
           }});
}

TEST_F(RealChatAgents, QwenCode) {
  // The user's settings: Qwen talks to an OpenAI-compatible model. The hooks
  // go in beside them.
  std::ofstream(home + "/.qwen/settings.json")
      << R"({"security": {"auth": {"selectedType": "openai"}}, "privacy": {"usageStatisticsEnabled": false},
             "telemetry": {"enabled": false}, "general": {"disableAutoUpdate": true, "disableUpdateNag": true}})";
  Result installed = run({cli, "hooks", "install"}, home);
  ASSERT_EQ(installed.status, 0) << installed.err;
  session({"qwen", "sync-qwen", "qwen-transcript", "Qwen Code",
           R"js({
    "main": [
      [{"text": "Creating."}, {"tool": "write_file", "input": {"file_path": "PROJECT/hello.py", "content": "print('hi')\n"}}],
      [{"tool": "edit", "input": {"file_path": "PROJECT/hello.py", "old_string": "print('hi')", "new_string": "print('hello')"}}],
      [{"tool": "agent", "input": {"prompt": "SCENARIO:sub Write a NOTES.md file.", "description": "Write notes", "subagent_type": "general-purpose"}}],
      [{"tool": "run_shell_command", "input": {"command": "git status --short", "description": "Show status"}}],
      [{"text": "Done."}]
    ],
    "sub": [
      [{"tool": "write_file", "input": {"file_path": "PROJECT/NOTES.md", "content": "# Notes\n"}}],
      [{"text": "Notes written to NOTES.md."}]
    ],
    "second": [
      [{"tool": "read_file", "input": {"file_path": "PROJECT/hello.py"}}],
      [{"tool": "edit", "input": {"file_path": "PROJECT/hello.py", "old_string": "print('hello')", "new_string": "print('hello, world')"}}],
      [{"text": "Updated."}]
    ]
  })js",
           [](const std::string& bin, const std::string& prompt, bool again) {
             std::vector<std::string> argv = {
                 "/bin/sh",
                 "-c",
                 "OPENAI_BASE_URL=\"$MODEL_URL/v1\" OPENAI_API_KEY=dummy "
                 "OPENAI_MODEL=qwen3-coder-plus QWEN_CODE_SUPPRESS_YOLO_WARNING=1 exec node \"$@\"",
                 "sh",
                 bin,
                 "--yolo"};
             if (again) argv.push_back("--continue");
             argv.push_back(prompt);
             return argv;
           }});
}

}  // namespace
}  // namespace realagents
