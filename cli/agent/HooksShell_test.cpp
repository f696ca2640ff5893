#include "cli/agent/HooksShell.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "common/Files.hpp"
#include "common/Text.hpp"
#include "testing/Process.hpp"
#include "testing/TempDir.hpp"

namespace cli::agent {
namespace {
using vanto::testing::ScopedEnv;
using vanto::testing::TempDir;

class ShellHook : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path()};
  ScopedEnv shell{"SHELL", "/bin/zsh"};
  std::string data = tmp / "data";

  std::string read(const std::string& path) {
    std::string t;
    common::readFile(path, &t, nullptr);
    return t;
  }
  std::vector<std::string> install(const std::string& cli = "/bin/vanto-cli") {
    std::vector<std::string> changed;
    std::string err;
    EXPECT_TRUE(InstallShellHook(cli, data, &changed, &err)) << err;
    return changed;
  }
};

TEST_F(ShellHook, RcFilesThatExistElseTheShellsOwn) {
  struct {
    const char* shell;  // nullptr: unset
    const char* want;
  } cases[] = {{"/bin/bash", ".bashrc"}, {"/usr/local/bin/bash", ".bashrc"},
               {"/bin/zsh", ".zshrc"},   {nullptr, ".zshrc"},
               {"/bin/fish", ".zshrc"},  {"/bin/bash5", ".zshrc"}};
  for (const auto& c : cases) {
    ScopedEnv s("SHELL", c.shell ? std::optional<std::string>(c.shell) : std::nullopt);
    EXPECT_EQ(rcFiles(), std::vector<std::string>{tmp / c.want}) << (c.shell ? c.shell : "unset");
  }
  ASSERT_TRUE(common::writeFile(tmp / ".bashrc", "", 0644, nullptr));
  EXPECT_EQ(rcFiles(), std::vector<std::string>{tmp / ".bashrc"});
  ASSERT_TRUE(common::writeFile(tmp / ".zshrc", "", 0644, nullptr));
  EXPECT_EQ(rcFiles(), (std::vector<std::string>{tmp / ".zshrc", tmp / ".bashrc"}));
}

TEST_F(ShellHook, InstallCreatesTheShellsRcFile) {
  ScopedEnv s("SHELL", "/bin/bash");
  EXPECT_EQ(install(), std::vector<std::string>{tmp / ".bashrc"});
  EXPECT_FALSE(common::pathExists(tmp / ".zshrc"));
  std::string script = data + "/shell-hook.sh";
  EXPECT_EQ(read(tmp / ".bashrc"),
            "\n# vanto.zarn shell hook\n[ -f \"" + script + "\" ] && . \"" + script + "\"\n");
  struct stat st;
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_NE(read(script).find("'/bin/vanto-cli' beat --tool shell"), std::string::npos);
  EXPECT_TRUE(ShellHookInstalled());
}

TEST_F(ShellHook, AppendsAfterWhatIsThereAndOnlyOnce) {
  ASSERT_TRUE(
      common::writeFile(tmp / ".zshrc", "export A=1", 0600, nullptr));  // no final line feed
  ASSERT_TRUE(common::writeFile(tmp / ".bashrc", "export B=2\n", 0644, nullptr));
  EXPECT_EQ(install(), (std::vector<std::string>{tmp / ".zshrc", tmp / ".bashrc"}));
  std::string block = shellSourcingBlock(data + "/shell-hook.sh");
  EXPECT_EQ(read(tmp / ".zshrc"), "export A=1\n" + block);
  EXPECT_EQ(read(tmp / ".bashrc"), "export B=2\n" + block);
  struct stat st;
  ASSERT_EQ(::stat((tmp / ".zshrc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(install().empty());  // "hook already installed"
  EXPECT_EQ(read(tmp / ".zshrc"), "export A=1\n" + block);

  std::string err;
  ASSERT_TRUE(UninstallShellHook(data, &err)) << err;
  EXPECT_EQ(read(tmp / ".zshrc"), "export A=1\n\n");
  EXPECT_EQ(read(tmp / ".bashrc"), "export B=2\n\n");
  EXPECT_FALSE(common::pathExists(data + "/shell-hook.sh"));
  EXPECT_FALSE(ShellHookInstalled());
  ASSERT_TRUE(UninstallShellHook(data, &err));  // nothing left to remove
}

TEST_F(ShellHook, UnwritableRcFileStopsInstall) {
  ASSERT_TRUE(common::makeDirs(tmp / ".zshrc", 0755, nullptr));  // a folder: cannot be appended to
  std::vector<std::string> changed;
  std::string err;
  EXPECT_FALSE(InstallShellHook("/bin/vanto-cli", data, &changed, &err));
  EXPECT_NE(err.find(".zshrc"), std::string::npos) << err;
}

TEST_F(ShellHook, SourcingLineQuotesTheScriptPath) {
  EXPECT_EQ(shellSourcingBlock("/home/u/.vanto.zarn/shell-hook.sh"),
            "\n# vanto.zarn shell hook\n[ -f \"/home/u/.vanto.zarn/shell-hook.sh\" ] && . "
            "\"/home/u/.vanto.zarn/shell-hook.sh\"\n");
  EXPECT_EQ(shellSourcingBlock("/a $b `c` \"d\"\\/s.sh"),
            "\n# vanto.zarn shell hook\n[ -f \"/a \\$b \\`c\\` \\\"d\\\"\\\\/s.sh\" ] && . "
            "\"/a \\$b \\`c\\` \\\"d\\\"\\\\/s.sh\"\n");
}

// Real interactive shells source the installed hook from their rc file; every
// prompt starts `beat` in the background, and the terminal sees nothing of it.
struct ShellRun {
  int status = -1;
  std::string out, err;
  pid_t pid = 0;
};

// The write end of a pipe that a shell and everything it starts inherit (the
// hook's background calls keep every file they are given but the standard
// three): the read end comes to end of file once they have all ended.
class Descendants {
 public:
  Descendants() {
    if (::pipe2(fds_, O_CLOEXEC) == 0) ::fcntl(fds_[1], F_SETFD, 0);
  }
  ~Descendants() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  Descendants(const Descendants&) = delete;
  Descendants& operator=(const Descendants&) = delete;

  // After the shell is started: from here on only it and its own hold the pipe.
  void started() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Whether they all ended within `timeout`.
  bool ended(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[64];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fds_[0], POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      ssize_t n = ::read(fds_[0], buf, sizeof buf);
      if (n == 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

 private:
  int fds_[2] = {-1, -1};
};

class RealShells : public ShellHook {
 protected:
  // An install path and data folder no verbatim insertion survives.
  std::string dir = tmp / "it's a \"$x\" `touch pwned` dir";
  std::string cli = dir + "/vanto-cli";
  std::string calls = tmp / "calls.txt";

  void SetUp() override {
    ASSERT_TRUE(common::makeDirs(dir, 0755, nullptr));
    // The fake CLI is as loud as it can be: the hook must silence it.
    ASSERT_TRUE(common::writeFile(cli,
                                  "#!/bin/sh\n"
                                  "echo noise; echo noise >&2\n"
                                  "line=''\n"
                                  "for a in \"$@\"; do line=\"$line$a$(printf '\\037')\"; done\n"
                                  "printf '%s\\n' \"$line\" >> '" +
                                      calls + "'\n",
                                  0755, nullptr));
    data = dir + "/data $HOME";
  }

  ShellRun run(const std::vector<std::string>& argv, const std::string& input,
               std::map<std::string, std::optional<std::string>> env) {
    std::string in = tmp / "in.txt";
    common::writeFile(in, input, 0644, nullptr);
    std::vector<std::string> args = {"/bin/sh", "-c", "cd \"$HOME\" && exec \"$@\" < \"$IN\"",
                                     "sh"};
    args.insert(args.end(), argv.begin(), argv.end());
    env["IN"] = in;
    env["HOME"] = tmp.path();
    env["ZDOTDIR"] = tmp.path();
    auto& left = runs_.emplace_back(std::make_unique<Descendants>());
    vanto::testing::Child c(args, env, tmp / "out.txt", tmp / "err.txt");
    left->started();
    ShellRun r;
    r.pid = c.pid();
    auto st = c.wait(std::chrono::seconds(20));
    r.status = st ? *st : -1;
    r.out = read(tmp / "out.txt");
    r.err = read(tmp / "err.txt");
    return r;
  }

  // Every call the shells' hooks made, once every process they started has
  // ended, so that a call too many is seen too.
  std::vector<std::vector<std::string>> recorded(size_t n) {
    for (auto& left : runs_) EXPECT_TRUE(left->ended(std::chrono::seconds(20)));
    EXPECT_TRUE(
        vanto::testing::eventually([&] { return common::split(read(calls), '\n').size() > n; }));
    std::vector<std::vector<std::string>> out;
    for (const auto& line : common::split(read(calls), '\n')) {
      if (line.empty()) continue;
      auto fields = common::split(line, '\x1f');
      fields.pop_back();
      out.push_back(fields);
    }
    // The calls run in the background: they may finish in any order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs the shell twice on the same commands, without and with the hook,
  // and checks that both print exactly the same.
  ShellRun compare(const std::string& rcName, const std::vector<std::string>& argv,
                   const std::string& prelude, const std::string& input,
                   std::map<std::string, std::optional<std::string>> env) {
    EXPECT_TRUE(common::writeFile(tmp / rcName, prelude, 0644, nullptr));
    ShellRun plain = run(argv, input, env);
    install(cli);
    ShellRun hooked = run(argv, input, env);
    EXPECT_EQ(hooked.status, 0) << hooked.err;
    // Process ids in the shells' own notices ("no job control") differ run to run.
    auto noDigits = [](std::string s) {
      std::erase_if(s, [](char c) { return c >= '0' && c <= '9'; });
      return s;
    };
    EXPECT_EQ(noDigits(hooked.out), noDigits(plain.out));
    EXPECT_EQ(noDigits(hooked.err), noDigits(plain.err));
    EXPECT_FALSE(common::pathExists(tmp / "pwned"));
    return hooked;
  }

 private:
  std::vector<std::unique_ptr<Descendants>> runs_;
};

std::vector<std::string> beatArgs(const std::string& app, const std::string& folder,
                                  const std::string& session) {
  return {"beat", "--tool",    "shell", "--app",    app,    "--entity", folder, "--project-folder",
          folder, "--session", session, "--source", "shell"};
}

TEST_F(RealShells, Bash) {
  std::string work = tmp / "work dir";
  ASSERT_TRUE(common::makeDirs(work, 0755, nullptr));
  ShellRun r = compare(".bashrc", {"/bin/bash", "--noprofile", "--rcfile", tmp / ".bashrc", "-i"},
                       "PS1=''\nPROMPT_COMMAND='true'\n", "cd '" + work + "'\nexit\n",
                       {{"TERM_PROGRAM", "WarpTerminal"}, {"TTY", std::nullopt}});
  // Two prompts: in the home folder, then in the work folder; bash has no
  // TTY, so the session is the shell's process id.
  std::string pid = std::to_string(r.pid);
  EXPECT_EQ(recorded(2),
            (std::vector<std::vector<std::string>>{beatArgs("WarpTerminal", tmp.path(), pid),
                                                   beatArgs("WarpTerminal", work, pid)}));
}

TEST_F(RealShells, BashKeepsTheUsersPromptCommandAndAddsItselfOnce) {
  std::string script = data + "/shell-hook.sh";
  install(cli);
  ShellRun r = run({"/bin/bash", "--noprofile", "--norc", "-c",
                    "PROMPT_COMMAND='mine'; . \"$1\"; . \"$1\"; printf '%s' \"$PROMPT_COMMAND\"",
                    "bash", script},
                   "", {});
  EXPECT_EQ(r.out, "__vanto_zarn_beat;mine");
}

TEST_F(RealShells, Zsh) {
  compare(".zshrc", {"/usr/bin/zsh", "-d", "-i"}, "PS1=''\nPROMPT_SP=''\n", "cd /\nexit\n",
          {{"TERM_PROGRAM", std::nullopt}, {"TTY", "/dev/pts/7"}});
  auto got = recorded(2);
  ASSERT_EQ(got.size(), 2u);
  // zsh sets TTY itself (empty without a terminal): the shell's pid then.
  std::string session = got[0][10];
  EXPECT_FALSE(session.empty());
  EXPECT_EQ(got,
            (std::vector<std::vector<std::string>>{beatArgs("Terminal", "/", session),
                                                   beatArgs("Terminal", tmp.path(), session)}));
}

}  // namespace
}  // namespace cli::agent
