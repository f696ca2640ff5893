#include "app/core/life/AgentSync.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/core/Log.hpp"
#include "common/Files.hpp"

extern char** environ;

namespace app {

// What a waiter thread needs after the runner may be gone: the scheduler to
// hand the end over, and whether the runner still exists.
struct AgentSync::Waiter {
  std::mutex mu;
  Scheduler* scheduler = nullptr;  // null once the runner is destroyed
  AgentSync* owner = nullptr;
};

void agentDataPaths(const std::string& home, const std::function<std::string(const char*)>& env,
                    AgentSyncPaths* out) {
  if (std::string dir = env("CLAUDE_CONFIG_DIR"); !dir.empty())
    out->claudeProjects = common::joinPath(dir, "projects");
  else
    out->claudeProjects = common::joinPath(home, ".claude/projects");
  if (std::string db = env("OPENCODE_DB"); !db.empty())
    out->opencodeDB = db;
  else if (std::string data = env("XDG_DATA_HOME"); !data.empty())
    out->opencodeDB = common::joinPath(data, "opencode/opencode.db");
  else
    out->opencodeDB = common::joinPath(home, ".local/share/opencode/opencode.db");
}

std::string runningExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return {};
  return std::string(buf, static_cast<size_t>(n));
}

AgentSync::AgentSync(Scheduler& scheduler, AgentSyncPaths paths)
    : scheduler_(scheduler), paths_(std::move(paths)), waiter_(std::make_shared<Waiter>()) {
  waiter_->scheduler = &scheduler_;
  waiter_->owner = this;
}

AgentSync::~AgentSync() {
  if (timer_) scheduler_.cancel(*timer_);
  if (firstRun_) scheduler_.cancel(*firstRun_);
  std::lock_guard lock(waiter_->mu);
  waiter_->scheduler = nullptr;
  waiter_->owner = nullptr;
}

std::optional<std::string> AgentSync::cliPath() const {
  auto slash = paths_.exePath.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string path = paths_.exePath.substr(0, slash + 1) + "vanto-cli";
  if (!common::isRegularFile(path) || ::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

bool AgentSync::agentDataExists() const {
  return common::isDirectory(paths_.claudeProjects) || common::pathExists(paths_.opencodeDB);
}

void AgentSync::start() {
  if (!cliPath()) {
    log("agent sync: vanto-cli not in the bundle; hooks only");
    return;
  }
  timer_ = scheduler_.repeating(kPeriod, [this] { run(); });
  firstRun_ = scheduler_.after(kFirstRunDelay, [this] {
    firstRun_.reset();
    run();
  });
}

void AgentSync::run() {
  auto cli = cliPath();
  if (!cli) return;
  if (!agentDataExists() || running_) return;

  // The app's environment with ZARN_VANTO_DIR replaced by the resolved path,
  // so the child writes where the app does even when the variable was unset.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZARN_VANTO_DIR=", 15) != 0) env.emplace_back(*e);
  env.push_back("ZARN_VANTO_DIR=" + paths_.dataDir);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = *cli, arg1 = "sync";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, cli->c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    log("agent sync: could not run vanto-cli: " + common::errnoText(rc));
    return;
  }
  running_ = pid;

  std::thread([waiter = waiter_, pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // As the platform reports it: the exit code, or the signal that ended it.
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? WTERMSIG(st) : st;
    std::lock_guard lock(waiter->mu);
    if (!waiter->scheduler) return;
    waiter->scheduler->post([waiter, status] {
      AgentSync* self;
      {
        std::lock_guard lock(waiter->mu);
        self = waiter->owner;
      }
      if (!self) return;
      self->running_.reset();
      if (status != 0) log("agent sync: exit " + std::to_string(status));
    });
  }).detach();
}

}  // namespace app
