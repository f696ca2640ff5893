#pragma once
// This computer's account server. While the app talks to the local default
// address, it makes sure a vanto-server answers there: one of this OS user's
// already running is used as it is and left alone (another user's is not
// used at all); otherwise the vanto-server installed beside vanto is started
// as a child listening on 127.0.0.1 only, started again with back-off
// whenever it ends, and stopped when the app quits. A team's server is never
// started or touched.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Scheduler.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/core/life/Children.hpp"

namespace app {

inline constexpr int kLocalServerPort = 8080;
inline constexpr const char* kServerInfoPath = "/api/v1/server";

// The port of this computer's server: ZARN_VANTO_LOCAL_PORT when it holds a
// port number (the tests keep off 8080 with it), else 8080.
int localServerPort();
// "http://localhost:" + that port: the app's server when none is set.
std::string localServerURL();
// The server's own default data folder: $XDG_DATA_HOME/vanto-server, else
// HOME/.local/share/vanto-server. Its owner-only secret lives there.
std::string localServerDataDir(const std::string& home, const char* xdgDataHome);
// The owners of the sockets of this machine that listen on the TCP port
// (from the kernel's tables under `procNet`), one for each socket.
std::vector<uid_t> portListeners(int port, const std::string& procNet = "/proc/net");
// True when a socket of this machine listens on the TCP port.
bool portListening(int port, const std::string& procNet = "/proc/net");
// Whether an answer to GET /api/v1/server came from a vanto-server.
bool isVantoServerAnswer(const HttpResponse& response);

enum class LocalServerState {
  team,            // the app uses another server: nothing to do
  checking,        // asking whether one answers
  starting,        // our child runs and has not answered yet
  started,         // our child answers
  alreadyRunning,  // one answered that this app did not start
  failed,          // none answers; `problem()` says why
};

struct ServerLine {
  std::string text;
  enum Role { waiting, answering, missing } role = waiting;
  bool operator==(const ServerLine&) const = default;
};
// Which server the app uses and whether it answers, for the settings window.
// For a team's server `teamAnswers` is what the last key check learned (none
// before one ended).
ServerLine serverLine(LocalServerState state, const std::string& problem,
                      const std::string& teamURL, std::optional<bool> teamAnswers);

class LocalServer {
 public:
  static constexpr double kProbeSeconds = 2;
  static constexpr double kPollPeriod = 0.05;
  // A started child that has not answered by then is stopped and started again.
  static constexpr double kStartupLimit = 20;
  static constexpr double kMaxRestartDelay = 60;
  static constexpr double kStopWait = 10;

  struct Config {
    std::string serverPath;  // vanto-server beside the running vanto
    int port = kLocalServerPort;
    std::string dataDir;  // where its secret is (the server's default folder)
  };

  // `changed` runs on the main thread whenever the state changed.
  LocalServer(Scheduler& scheduler, HttpClient& http, ChildProcesses& children, Config config,
              std::function<void()> changed);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // At launch and after the server setting changed: `local` says whether the
  // app's server is this computer's.
  void ensure(bool local);
  // Every status refresh: a server that could not be had is looked for
  // again (the user may have freed the port or started one), and one this
  // app did not start is asked whether it still answers.
  void recheck();
  // At quit: the child this app started gets SIGTERM and is waited for.
  void stop();

  LocalServerState state() const { return state_; }
  const std::string& problem() const { return problem_; }
  std::string url() const;
  std::string secretPath() const;
  std::optional<pid_t> child() const { return child_; }
  // True while every socket listening on the port is this OS user's: asked
  // again right before the secret is sent, since another user may take the
  // other loopback address at any time.
  bool heldByThisUser() const;
  // One line for the tooltip and the wizard while no local server answers;
  // empty otherwise.
  std::string problemLine() const;

 private:
  void probe();
  void answered(const HttpResponse& response);
  void spawnChild();
  void childExited(pid_t pid, int status);
  void restartLater();
  void set(LocalServerState state, std::string problem = {});
  void cancelTimer();

  Scheduler& scheduler_;
  HttpClient& http_;
  ChildProcesses& children_;
  Config config_;
  std::function<void()> changed_;
  LocalServerState state_ = LocalServerState::team;
  std::string problem_;
  std::optional<pid_t> child_;
  int polls_ = 0;       // probes since the child was started
  int restarts_ = 0;    // ends of the child since it last answered
  int generation_ = 0;  // answers of an earlier probe are ignored
  std::optional<Scheduler::TimerId> timer_;
  std::shared_ptr<LocalServer*> alive_;
};

}  // namespace app
