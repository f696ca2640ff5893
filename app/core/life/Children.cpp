#include "app/core/life/Children.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "common/Files.hpp"

extern char** environ;

namespace app {

struct SpawnedChildren::Shared {
  std::mutex mu;
  std::condition_variable ended;
  Scheduler* scheduler = nullptr;  // null once the owner is destroyed
  std::map<pid_t, std::function<void(int)>> running;
  std::map<pid_t, int> finished;  // statuses not yet taken by stop()
};

SpawnedChildren::SpawnedChildren(Scheduler& scheduler) : shared_(std::make_shared<Shared>()) {
  shared_->scheduler = &scheduler;
}

SpawnedChildren::~SpawnedChildren() {
  std::lock_guard lock(shared_->mu);
  shared_->scheduler = nullptr;
  shared_->running.clear();
}

std::optional<pid_t> SpawnedChildren::spawn(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& env,
                                            std::function<void(int)> exited, std::string* err) {
  if (argv.empty()) return std::nullopt;
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& add : env) {
      size_t eq = add.find('=');
      if (std::strncmp(*e, add.c_str(), eq + 1) == 0) replaced = true;
    }
    if (!replaced) vars.emplace_back(*e);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp, args;
  for (auto& s : vars) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The child must not keep the app's signal mask (the shell blocks SIGTERM
  // for its own handling), or stop() could never end it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  std::unique_lock lock(shared_->mu);
  int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (err) *err = common::errnoText(rc);
    return std::nullopt;
  }
  shared_->running[pid] = std::move(exited);
  lock.unlock();

  std::thread([shared = shared_, pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? WTERMSIG(st) : st;
    std::lock_guard lock(shared->mu);
    shared->finished[pid] = status;
    shared->ended.notify_all();
    if (!shared->scheduler) return;
    shared->scheduler->post([shared, pid, status] {
      std::function<void(int)> exited;
      {
        std::lock_guard lock(shared->mu);
        auto it = shared->running.find(pid);
        if (it == shared->running.end()) return;  // stopped on purpose
        exited = std::move(it->second);
        shared->running.erase(it);
        shared->finished.erase(pid);
      }
      if (exited) exited(status);
    });
  }).detach();
  return pid;
}

bool SpawnedChildren::stop(pid_t pid, double seconds) {
  std::unique_lock lock(shared_->mu);
  shared_->running.erase(pid);
  ::kill(pid, SIGTERM);
  auto limit = std::chrono::duration<double>(seconds);
  bool onTerm = shared_->ended.wait_for(lock, limit, [&] { return shared_->finished.count(pid); });
  if (!onTerm) {
    ::kill(pid, SIGKILL);
    shared_->ended.wait_for(lock, std::chrono::seconds(5),
                            [&] { return shared_->finished.count(pid); });
  }
  shared_->finished.erase(pid);
  return onTerm;
}

}  // namespace app
