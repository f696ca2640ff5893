#include "app/core/life/LocalServer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/core/Log.hpp"
#include "common/Files.hpp"

namespace app {

int localServerPort() {
  const char* v = std::getenv("ZARN_VANTO_LOCAL_PORT");
  if (!v || !*v) return kLocalServerPort;
  char* end = nullptr;
  long port = std::strtol(v, &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) return kLocalServerPort;
  return static_cast<int>(port);
}

std::string localServerURL() {
  return "http://localhost:" + std::to_string(localServerPort());
}

std::string localServerDataDir(const std::string& home, const char* xdgDataHome) {
  if (xdgDataHome && *xdgDataHome) return common::joinPath(xdgDataHome, "vanto-server");
  return common::joinPath(home, ".local/share/vanto-server");
}

std::vector<uid_t> portListeners(int port, const std::string& procNet) {
  // Only a listening socket makes the port someone's: connections a crashed
  // server left closing keep the port from a bind for a moment, and are no
  // reason to give up (the restart's back-off outlasts them).
  std::vector<uid_t> owners;
  for (const char* table : {"tcp", "tcp6"}) {
    std::string text, err;
    if (!common::readFile(common::joinPath(procNet, table), &text, &err)) continue;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long uid = -1;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
        continue;
      size_t colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
        owners.push_back(static_cast<uid_t>(uid));
    }
  }
  return owners;
}

bool portListening(int port, const std::string& procNet) {
  return !portListeners(port, procNet).empty();
}

bool isVantoServerAnswer(const HttpResponse& response) {
  if (response.transportError || response.status != 200) return false;
  auto body = nlohmann::json::parse(response.body, nullptr, false);
  if (!body.is_object()) return false;
  auto it = body.find("server");
  return it != body.end() && it->is_string() && *it == "vanto-server";
}

ServerLine serverLine(LocalServerState state, const std::string& problem,
                      const std::string& teamURL, std::optional<bool> teamAnswers) {
  switch (state) {
    case LocalServerState::team:
      if (!teamAnswers) return {"Server: " + teamURL + " — checking…", ServerLine::waiting};
      if (*teamAnswers) return {"Server: " + teamURL + " — answering", ServerLine::answering};
      return {"Server: " + teamURL + " — not answering", ServerLine::missing};
    case LocalServerState::checking:
    case LocalServerState::starting:
      return {"Server: this computer's — starting…", ServerLine::waiting};
    case LocalServerState::started:
      return {"Server: this computer's, started by vanto.zarn — answering", ServerLine::answering};
    case LocalServerState::alreadyRunning:
      return {"Server: this computer's, already running — answering", ServerLine::answering};
    case LocalServerState::failed:
      return {"Server: this computer's — not running: " + problem, ServerLine::missing};
  }
  return {};
}

LocalServer::LocalServer(Scheduler& scheduler, HttpClient& http, ChildProcesses& children,
                         Config config, std::function<void()> changed)
    : scheduler_(scheduler),
      http_(http),
      children_(children),
      config_(std::move(config)),
      changed_(std::move(changed)),
      alive_(std::make_shared<LocalServer*>(this)) {}

LocalServer::~LocalServer() {
  cancelTimer();
}

std::string LocalServer::url() const {
  return "http://localhost:" + std::to_string(config_.port);
}

std::string LocalServer::secretPath() const {
  return common::joinPath(config_.dataDir, "local-secret");
}

bool LocalServer::heldByThisUser() const {
  for (uid_t owner : portListeners(config_.port))
    if (owner != ::geteuid()) return false;
  return true;
}

std::string LocalServer::problemLine() const {
  if (state_ != LocalServerState::failed) return {};
  return "This computer's server is not running: " + problem_;
}

void LocalServer::cancelTimer() {
  if (timer_) scheduler_.cancel(*timer_);
  timer_.reset();
}

void LocalServer::set(LocalServerState state, std::string problem) {
  if (state_ == state && problem_ == problem) return;
  state_ = state;
  problem_ = std::move(problem);
  if (changed_) changed_();
}

void LocalServer::ensure(bool local) {
  ++generation_;
  cancelTimer();
  if (!local) {
    // A child started earlier keeps running until quit; the team's server is not ours to check.
    set(LocalServerState::team);
    return;
  }
  if (child_) {
    set(LocalServerState::starting);
    polls_ = 0;
  } else {
    set(LocalServerState::checking);
  }
  probe();
}

void LocalServer::probe() {
  HttpRequest request;
  request.method = "GET";
  request.url = url() + kServerInfoPath;
  // A connection kept open to a server that then dies would hold its port
  // from the next one for a while.
  request.headers = {{"Connection", "close"}};
  request.timeout = std::chrono::milliseconds(static_cast<int>(kProbeSeconds * 1000));
  std::weak_ptr<LocalServer*> alive = alive_;
  int generation = generation_;
  http_.send(std::move(request), [alive, generation](HttpResponse response) {
    auto self = alive.lock();
    if (!self || (*self)->generation_ != generation) return;
    (*self)->answered(response);
  });
}

void LocalServer::answered(const HttpResponse& response) {
  if (isVantoServerAnswer(response)) {
    // The one click sends this computer's secret there: a server of another
    // OS user on the port (both loopback addresses count, since "localhost"
    // may reach either) must not get it.
    if (!heldByThisUser()) {
      std::string problem = "port " + std::to_string(config_.port) + " is held by another user";
      if (problem_ != problem) log("local server: " + problem);
      set(LocalServerState::failed, problem);
      return;
    }
    restarts_ = 0;
    if (child_) {
      if (state_ != LocalServerState::started)
        log("local server: vanto-server (pid " + std::to_string(*child_) + ") answers on " + url());
      set(LocalServerState::started);
    } else {
      if (state_ != LocalServerState::alreadyRunning)
        log("local server: using the vanto-server already running on " + url());
      set(LocalServerState::alreadyRunning);
    }
    return;
  }
  if (!response.transportError) {
    // An answer that is not a vanto-server's: the port is someone else's.
    std::string problem =
        "port " + std::to_string(config_.port) + " is held by a program that is not a vanto-server";
    if (problem_ != problem) log("local server: " + problem);
    set(LocalServerState::failed, problem);
    return;
  }
  if (child_) {
    if (++polls_ < static_cast<int>(kStartupLimit / kPollPeriod)) {
      timer_ = scheduler_.after(kPollPeriod, [this] {
        timer_.reset();
        probe();
      });
      return;
    }
    pid_t pid = *child_;
    log("local server: vanto-server (pid " + std::to_string(pid) + ") did not answer within " +
        std::to_string(static_cast<int>(kStartupLimit)) + "s; stopping it");
    child_.reset();
    children_.stop(pid, kStopWait);
    set(LocalServerState::failed, "vanto-server did not answer");
    restartLater();
    return;
  }
  spawnChild();
}

void LocalServer::spawnChild() {
  if (!common::isRegularFile(config_.serverPath) ||
      ::access(config_.serverPath.c_str(), X_OK) != 0) {
    std::string problem = "vanto-server is not installed beside vanto (" + config_.serverPath + ")";
    if (problem_ != problem) log("local server: " + problem);
    set(LocalServerState::failed, problem);
    return;
  }
  if (portListening(config_.port)) {
    std::string problem =
        "port " + std::to_string(config_.port) + " is held by a program that is not a vanto-server";
    if (problem_ != problem) log("local server: " + problem);
    set(LocalServerState::failed, problem);
    return;
  }
  std::string err;
  std::weak_ptr<LocalServer*> alive = alive_;
  auto pid = children_.spawn(
      {config_.serverPath, "--host", "127.0.0.1", "--port", std::to_string(config_.port)}, {},
      [alive, this](int status) {
        if (!alive.lock()) return;
        // The pid is known by then: spawn returned before any completion runs.
        childExited(child_.value_or(0), status);
      },
      &err);
  if (!pid) {
    log("local server: could not start " + config_.serverPath + ": " + err);
    set(LocalServerState::failed, "vanto-server could not be started: " + err);
    restartLater();
    return;
  }
  child_ = pid;
  polls_ = 0;
  log("local server: started vanto-server (pid " + std::to_string(*pid) +
      ") on 127.0.0.1:" + std::to_string(config_.port));
  set(LocalServerState::starting);
  probe();
}

void LocalServer::childExited(pid_t pid, int status) {
  child_.reset();
  ++generation_;
  cancelTimer();
  if (state_ == LocalServerState::team) {
    // The app moved to a team's server since: this computer's is not needed.
    log("local server: vanto-server (pid " + std::to_string(pid) + ") ended with status " +
        std::to_string(status));
    return;
  }
  double delay = std::min(std::pow(2.0, restarts_), kMaxRestartDelay);
  log("local server: vanto-server (pid " + std::to_string(pid) + ") ended with status " +
      std::to_string(status) + "; starting it again in " + std::to_string(static_cast<int>(delay)) +
      "s");
  set(LocalServerState::failed, "vanto-server ended with status " + std::to_string(status));
  restartLater();
}

void LocalServer::restartLater() {
  double delay = std::min(std::pow(2.0, restarts_), kMaxRestartDelay);
  ++restarts_;
  timer_ = scheduler_.after(delay, [this] {
    timer_.reset();
    probe();
  });
}

void LocalServer::recheck() {
  if (timer_ || child_) return;
  if (state_ != LocalServerState::failed && state_ != LocalServerState::alreadyRunning) return;
  // An answer still on its way is of no use once a new question is asked.
  ++generation_;
  probe();
}

void LocalServer::stop() {
  ++generation_;
  cancelTimer();
  if (!child_) return;
  pid_t pid = *child_;
  child_.reset();
  bool onTerm = children_.stop(pid, kStopWait);
  log("local server: stopped vanto-server (pid " + std::to_string(pid) + ")" +
      (onTerm ? "" : " with SIGKILL"));
}

}  // namespace app
