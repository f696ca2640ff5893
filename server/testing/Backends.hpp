#pragma once
// The databases every storage test runs against, as a table for
// value-parameterised tests: the embedded SQLite file and a real PostgreSQL
// (sharedPostgres). A missing PostgreSQL fails the test; it is never skipped.

#include <string>
#include <vector>

#include "testing/PostgresServer.hpp"
#include "testing/TempDir.hpp"

namespace vanto::testing {

enum class Backend { sqlite, postgres };

inline const Backend kBackends[] = {Backend::sqlite, Backend::postgres};

// For test names: Storage/DuplicatesArePerAccountAndDevice/postgres.
inline std::string backendName(Backend b) {
  return b == Backend::sqlite ? "sqlite" : "postgres";
}

// What --database takes for a new, empty store: a file in `dir`, or a fresh
// PostgreSQL database. "" with `err` when there is none.
inline std::string freshDatabase(Backend b, const vanto::testing::TempDir& dir, std::string* err) {
  if (b == Backend::sqlite) return dir / "server.sqlite3";
  PostgresServer& pg = sharedPostgres();
  if (!pg.ok()) {
    *err = pg.error();
    return "";
  }
  return pg.createDatabase(err);
}

// The options that put a vanto-server's store on `b`: its default SQLite file
// (no options), or a fresh database of the tests' PostgreSQL, named in
// `database`. With `err` when there is none.
inline std::vector<std::string> databaseArgs(Backend b, std::string* database, std::string* err) {
  if (b == Backend::sqlite) return {};
  vanto::testing::TempDir unused;
  *database = freshDatabase(b, unused, err);
  return {"--database", *database};
}

}  // namespace vanto::testing
