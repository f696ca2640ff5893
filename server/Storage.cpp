#include "server/Storage.hpp"

#include "server/PostgresStorage.hpp"
#include "server/SqliteStorage.hpp"

namespace server {

Found<std::vector<StoredRow>> Storage::rows(int64_t user, double from, double to) {
  std::vector<StoredRow> out;
  if (!scanRows(user, from, to, [&](const StoredRow& row) { out.push_back(row); }))
    return Found<std::vector<StoredRow>>::failure();
  return out;
}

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
