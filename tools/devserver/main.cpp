// vanto-devserver: vanto-server with its test controls switched on, on
// 127.0.0.1, for tests and local use. Prints the port it listens on as the
// first line of standard output (so that "--port 0" lets a test take any free
// port), then serves until SIGINT or SIGTERM.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Files.hpp"
#include "server/Secrets.hpp"
#include "server/Server.hpp"
#include "server/SqliteStorage.hpp"
#include "tools/devserver/Controls.hpp"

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
  server::Latest latest;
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

  if (!server::initSecrets()) return usageError("libsodium could not be initialised");
  server::SqliteStorage storage;
  std::string err;
  if (!storage.open(dbPath, &err)) return usageError(dbPath + ": " + err);
  devserver::Faults faults;
  devserver::Controls controls(storage, faults);
  for (const auto& a : accounts)
    if (!controls.putAccount(a, &err)) return usageError(err);

  server::Server app(storage, latest, quiet ? server::RequestLog::none : server::RequestLog::all,
                     controls.wrap());
  controls.route(app.http(), app.api());
  // A delayed answer is cut short so that the server stops promptly.
  return server::serve(app.http(), "127.0.0.1", port, "vanto-devserver", [&] { faults.stop(); });
}
