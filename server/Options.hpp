#pragma once
// vanto-server's command line.

#include <string>
#include <vector>

#include "server/Api.hpp"
#include "server/Server.hpp"

namespace server {

struct Options {
  std::string dataDir;   // holds the SQLite file unless --database names another place
  std::string database;  // "" means <dataDir>/vanto-server.sqlite3; postgresql://... PostgreSQL
  std::string host = "127.0.0.1";
  int port = 8080;
  Latest latest;
  RequestLog log = RequestLog::errors;
  // Without --signup: `local` where the server listens on loopback only, else `closed`.
  SignUp signUp = SignUp::local;
  // The local account's routes, on a server listening on loopback only.
  bool localAccount = true;
  bool help = false;
};

extern const char* const kUsage;

// The default data directory: $XDG_DATA_HOME/vanto-server, else
// ~/.local/share/vanto-server; "" when neither variable is set.
std::string defaultDataDir();

// False (with `err`) for an unknown option or a bad value.
bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* err);

}  // namespace server
