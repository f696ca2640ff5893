#include "server/Storage.hpp"

#include "server/PostgresStorage.hpp"
#include "server/SqliteStorage.hpp"

namespace server {

std::unique_ptr<Storage> openStorage(const std::string& database, std::string* err) {
  if (isPostgresUri(database)) {
    auto store = std::make_unique<PostgresStorage>();
    if (!store->open(database, err)) return nullptr;
    return store;
  }
  auto store = std::make_unique<SqliteStorage>();
  if (!store->open(database, err)) return nullptr;
  return store;
}

}  // namespace server
