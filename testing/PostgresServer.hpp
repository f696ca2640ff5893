#pragma once
// A real PostgreSQL of the tests' own: initdb into a temporary directory,
// postgres listening only on a Unix socket in that directory (no TCP port
// another test binary could hold), stopped and removed with the object.
// PostgreSQL refuses to run as root, so under root (as in CI) both run as
// nobody, which then owns the directory. The server goes down with the test
// process even when that one is killed: the child asks the kernel for a
// signal when its parent dies, before it starts postgres.

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/TempDir.hpp"

namespace vanto::testing {

class PostgresServer {
 public:
  // `likeTheServer`: the disk settings a real server keeps (fsync on), with
  // commits that do not wait for the log to reach the disk, as the embedded
  // store's synchronous=NORMAL; for benchmarks. Without it nothing waits for
  // the disk: tests are not about durability.
  explicit PostgresServer(bool likeTheServer = false) : likeTheServer_(likeTheServer) {
    error_ = init();
    if (error_.empty()) error_ = launch();
  }
  ~PostgresServer() { stop(); }
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::string uri(const std::string& database) const {
    return "postgresql://vanto@/" + database + "?host=" + dir_.path() + "&port=" + kPort;
  }

  // A new, empty database: its URI, or "" with `err`.
  std::string createDatabase(std::string* err) {
    static std::atomic<int> next{0};
    // The name is ours (digits), so it may stand in the SQL: CREATE DATABASE
    // takes no parameters.
    std::string name = "test_" + std::to_string(getpid()) + "_" + std::to_string(++next);
    PGconn* admin = PQconnectdb(uri("postgres").c_str());
    PGresult* r = PQexec(admin, ("CREATE DATABASE " + name).c_str());
    bool made = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!made) *err = PQerrorMessage(admin);
    PQclear(r);
    PQfinish(admin);
    return made ? uri(name) : "";
  }

  // Starts the stopped server again on the same data; true once it answers.
  bool restart() {
    if (pid_ > 0) return true;
    error_ = launch();
    return ok();
  }

  // Stops the server (fast shutdown: sessions are ended); true once it is gone.
  bool stop() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGINT);
    bool gone = waitFor(pid_, std::chrono::seconds(30));
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return gone;
  }

 private:
  static constexpr const char* kPort = "5432";

  // The newest PostgreSQL Debian installed, or "".
  static std::string binDir() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(e.path() / "bin" / "postgres"))
        found.push_back((e.path() / "bin").string());
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return found.empty() ? "" : found.back();
  }

  std::string log() const {
    std::ifstream in(dir_ / "postgres.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static bool waitFor(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int st = 0;
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        if (status) *status = st;
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Starts argv as the unprivileged user (under root), output appended to the log.
  pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    std::vector<std::string> copy = argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    std::string logPath = dir_ / "postgres.log";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Only async-signal-safe calls from here to exec.
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(dir_.path().c_str()) != 0) _exit(126);
    if (uid_ != geteuid() && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
      _exit(126);
    // After the change of user, which would clear it.
    if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }

  std::string init() {
    bin_ = binDir();
    const std::string& bin = bin_;
    if (bin.empty())
      return "no PostgreSQL under /usr/lib/postgresql/*/bin (apt-get install postgresql)";
    if (dir_.path().empty()) return "no temporary directory";
    uid_ = geteuid();
    gid_ = getegid();
    if (uid_ == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody) return "running as root, and there is no user nobody to run PostgreSQL as";
      uid_ = nobody->pw_uid;
      const group* nogroup = getgrnam("nogroup");
      gid_ = nogroup ? nogroup->gr_gid : nobody->pw_gid;
      if (chown(dir_.path().c_str(), uid_, gid_) != 0) return "cannot hand the directory to nobody";
    }
    pid_t initdb = spawn({bin + "/initdb", "-D", dir_ / "data", "-U", "vanto", "--auth=trust",
                          "--encoding=UTF8", "--locale=C", "--no-sync", "--no-instructions"});
    int status = 0;
    if (initdb < 0 || !waitFor(initdb, std::chrono::seconds(120), &status) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return "initdb failed: " + log();
    return "";
  }

  std::string launch() {
    const std::string& bin = bin_;
    std::vector<std::string> argv = {
        bin + "/postgres",   "-D", dir_ / "data",           "-k", dir_.path(), "-p", kPort, "-c",
        "listen_addresses=", "-c", "synchronous_commit=off"};
    if (!likeTheServer_) argv.insert(argv.end(), {"-c", "fsync=off", "-c", "full_page_writes=off"});
    pid_ = spawn(argv);
    if (pid_ < 0) return "cannot start postgres";
    std::string conninfo = uri("postgres");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (PQping(conninfo.c_str()) != PQPING_OK) {
      if (waitFor(pid_, std::chrono::milliseconds(0))) {
        pid_ = -1;
        return "postgres stopped: " + log();
      }
      if (std::chrono::steady_clock::now() > deadline) return "postgres did not answer: " + log();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }

  bool likeTheServer_ = false;
  std::string bin_;
  vanto::testing::TempDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  pid_t pid_ = -1;
  std::string error_;
};

// The one PostgreSQL of this test binary, started by the first test that
// asks and stopped when the binary exits; each test makes its own database.
inline PostgresServer& sharedPostgres() {
  static PostgresServer server;
  return server;
}

}  // namespace vanto::testing
