// vanto-server: the account server people host themselves. Wiring only: the
// options, the store, the routes, then serving until SIGTERM.

#include <sys/stat.h>

#include <cstdio>

#include "common/Files.hpp"
#include "server/LocalSecret.hpp"
#include "server/Loopback.hpp"
#include "server/Options.hpp"
#include "server/PostgresStorage.hpp"
#include "server/Secrets.hpp"
#include "server/Server.hpp"

int main(int argc, char** argv) {
  // The database holds everyone's hashes and rows: only the server's user reads it.
  umask(077);
  server::Options options;
  options.dataDir = server::defaultDataDir();
  std::string err;
  if (!server::parseOptions({argv + 1, argv + argc}, &options, &err)) {
    std::fprintf(stderr, "vanto-server: %s\n%s", err.c_str(), server::kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(server::kUsage, stdout);
    return 0;
  }
  if (!server::initSecrets()) {
    std::fprintf(stderr, "vanto-server: libsodium could not be initialised\n");
    return 1;
  }
  std::string database = options.database;
  if (database.empty()) {
    if (options.dataDir.empty()) {
      std::fprintf(stderr, "vanto-server: no data directory; pass --data DIR\n");
      return 2;
    }
    if (!common::makeDirs(options.dataDir, 0700, &err)) {
      std::fprintf(stderr, "vanto-server: %s: %s\n", options.dataDir.c_str(), err.c_str());
      return 1;
    }
    database = common::joinPath(options.dataDir, "vanto-server.sqlite3");
  }
  bool postgres = server::isPostgresUri(database);
  std::unique_ptr<server::Storage> storage = server::openStorage(database, &err);
  if (!storage) {
    // A URI may carry the database's password; it never reaches the log.
    std::fprintf(stderr, "vanto-server: %s: %s\n",
                 (postgres ? server::redactedUri(database) : database).c_str(), err.c_str());
    return postgres ? 2 : 1;
  }
  server::Server app(*storage, options.latest, options.log, nullptr, options.signUp);
  if (options.localAccount && server::isLoopbackHost(options.host)) {
    // Only a user who can read the data directory can read the secret.
    server::LocalSecret secret;
    if (options.dataDir.empty() || !common::makeDirs(options.dataDir, 0700, &err) ||
        !server::ensureLocalSecret(options.dataDir, &secret, &err)) {
      std::fprintf(stderr, "vanto-server: the local account: %s\n",
                   options.dataDir.empty() ? "no data directory; pass --data DIR" : err.c_str());
      return 1;
    }
    if (!secret.replaced.empty())
      std::fprintf(stderr, "vanto-server: %s/%s was not used (%s); made a new one\n",
                   options.dataDir.c_str(), server::kLocalSecretFile, secret.replaced.c_str());
    app.enableLocalAccount(secret.value);
  }
  return server::serve(app.http(), options.host, options.port, "vanto-server");
}
