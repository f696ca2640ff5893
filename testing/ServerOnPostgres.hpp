#pragma once
// A vanto-server over a PostgreSQL of its own, which the test may stop and
// start again while the server runs, and an account with one key: for tests
// of what the server and the programs do while the database is away.

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/PostgresServer.hpp"
#include "testing/ServerProcess.hpp"

namespace vanto::testing {

class ServerOnPostgres {
 public:
  explicit ServerOnPostgres(std::vector<std::string> args = {}) {
    if (!pg.ok()) {
      error_ = pg.error();
      return;
    }
    database_ = pg.createDatabase(&error_);
    if (database_.empty()) return;
    args.insert(args.begin(), {"--database", database_});
    server = std::make_unique<ServerProcess>(args);
    if (!server->ok()) {
      error_ = server->error();
      return;
    }
    Browser browser(server->port());
    key_ = signUpWithKey(browser, "ada@example.com", "correct horse battery");
    if (key_.empty()) error_ = "could not sign up: " + browser.page();
    session_ = "vanto_session=" + browser.cookies["vanto_session"];
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& key() const { return key_; }
  // The Cookie header of the account's signed-in browser.
  const std::string& session() const { return session_; }
  std::string url() const { return server->url(); }
  int port() const { return server->port(); }

  // The first field of the first row `sql` returns, or the database's error.
  std::string query(const std::string& sql) const {
    PGconn* c = PQconnectdb(database_.c_str());
    PGresult* r = PQexec(c, sql.c_str());
    std::string out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
                                                                               : PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return out;
  }

  PostgresServer pg;  // stop() and restart() it to take the database away
  std::unique_ptr<ServerProcess> server;

 private:
  std::string error_, database_, key_, session_;
};

}  // namespace vanto::testing
