#pragma once
// The dev server's accounts and received heartbeats, in one SQLite database
// (":memory:" unless a file is given). Handlers run on several threads, so
// every call takes the store's lock.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Sqlite.hpp"
#include "tools/devserver/Accounts.hpp"
#include "tools/devserver/Heartbeats.hpp"

namespace devserver {

struct Ingested {
  int accepted = 0;
  int duplicates = 0;
  std::vector<Rejection> rejected;
};

struct Totals {
  int64_t projectSeconds = 0;  // counted time on rows that name a project
  int64_t allSeconds = 0;      // all counted time
};

enum class NameResult { ok, taken };

class Store {
 public:
  bool open(const std::string& path, std::string* err);

  // Adds the account or replaces the one with the same key.
  bool putAccount(const Account& account, std::string* err);
  std::optional<Account> accountByKey(const std::string& key);
  // `taken` when another account already carries `name`.
  NameResult setName(const std::string& key, const std::string& name);

  // Stores the rows of `batch` (a JSON array) for the account. A row whose
  // (device, id) was stored before counts as a duplicate.
  bool ingest(const std::string& key, const std::string& device, const nlohmann::json& batch,
              Ingested* out, std::string* err);
  // The same for a batch already read; its refused rows are passed through.
  bool ingest(const std::string& key, const std::string& device, const Batch& batch, Ingested* out,
              std::string* err);

  // Counted time of the account's rows that start in [from, to).
  Totals totals(const std::string& key, int64_t from, int64_t to);

  // Every stored row as {"key", "device", "row"}, in arrival order.
  nlohmann::json heartbeats();
  void clearHeartbeats();

 private:
  std::mutex mu_;
  common::Db db_;
};

}  // namespace devserver
