// vanto-devserver: a reference account server on 127.0.0.1 for tests and local
// use. Prints the port it listens on as the first line of standard output (so
// that "--port 0" lets a test take any free port), then serves until SIGINT or
// SIGTERM.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/Files.hpp"
#include "tools/devserver/Server.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vanto-devserver [--port N] [--db PATH] [--account KEY,EMAIL[,NAME]]...\n"
    "                       [--accounts FILE] [--latest-version V] [--latest-url PATH] [--quiet]\n"
    "  --port N             port on 127.0.0.1 (default 8080; 0 picks a free one)\n"
    "  --db PATH            SQLite file for accounts and heartbeats (default: in memory)\n"
    "  --account ...        an account; may be repeated\n"
    "  --accounts FILE      accounts, one KEY,EMAIL[,NAME] per line\n"
    "  --latest-version V   version named by /downloads/latest.json (default 0.0.0)\n"
    "  --latest-url PATH    download page named there (default /downloads)\n"
    "  --quiet              do not log requests to standard error\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "vanto-devserver: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 8080;
  std::string dbPath = ":memory:";
  std::vector<devserver::Account> accounts;
  devserver::Latest latest;
  bool quiet = false;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    if (auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return usageError("missing value for " + arg);
    }
    std::string err;
    if (arg == "--port") {
      char* end = nullptr;
      long p = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || p < 0 || p > 65535)
        return usageError("bad port \"" + value + "\"");
      port = static_cast<int>(p);
    } else if (arg == "--db") {
      dbPath = value;
    } else if (arg == "--account") {
      devserver::Account a;
      if (!devserver::parseAccount(value, &a, &err)) return usageError(err);
      accounts.push_back(a);
    } else if (arg == "--accounts") {
      std::string text;
      if (!common::readFile(value, &text, &err) ||
          !devserver::parseAccountsFile(text, &accounts, &err))
        return usageError(value + ": " + err);
    } else if (arg == "--latest-version") {
      latest.version = value;
    } else if (arg == "--latest-url") {
      latest.url = value;
    } else {
      return usageError("unknown option " + arg);
    }
  }

  devserver::Store store;
  std::string err;
  if (!store.open(dbPath, &err)) return usageError(dbPath + ": " + err);
  for (const auto& a : accounts)
    if (!store.putAccount(a, &err)) return usageError(err);

  // Signals are taken by one thread with sigwait, so stopping the server never
  // runs inside a signal handler; every other thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  devserver::Faults faults;
  devserver::Server server(store, faults, latest, quiet);
  auto& http = server.http();
  int bound = port == 0 ? http.bind_to_any_port("127.0.0.1")
                        : (http.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::fprintf(stderr, "vanto-devserver: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("%d\n", bound);
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    faults.stop();
    http.stop();
  });
  bool ok = http.listen_after_bind();
  // Wake the stopper if the server ended on its own.
  kill(getpid(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}
