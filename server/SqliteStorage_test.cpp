// The store's promises to the routes: duplicates are per account and device,
// names are unique, keys and sessions find only their own account, and what
// one account stores never shows among another's rows.

#include "server/SqliteStorage.hpp"

#include <gtest/gtest.h>

#include "common/testing/TempDir.hpp"

namespace server {
namespace {

using json = nlohmann::json;

json row(int64_t id, double time = 1700000000.0) {
  return {{"id", id},
          {"time", time},
          {"duration_ms", 2000},
          {"counted", true},
          {"agent_active", false},
          {"entity", "Terminal"},
          {"type", "app"},
          {"app_id", ""},
          {"title", ""},
          {"site", ""},
          {"site_url", ""},
          {"tool", ""},
          {"project", "vanto"},
          {"repo", ""},
          {"branch", ""}};
}

Batch batchOf(const json& rows) {
  Batch b;
  for (const auto& r : rows) checkRow(r, &b);
  return b;
}

struct Fixture {
  Fixture() {
    std::string err;
    EXPECT_TRUE(store.open(":memory:", &err)) << err;
  }
  Caller account(const std::string& email, const std::string& key) {
    int64_t id = 0;
    EXPECT_EQ(store.createUser(email, "", &id), Outcome::ok);
    EXPECT_TRUE(store.addKey(id, key, key.substr(0, 4), 1));
    return *store.callerByKey(key);
  }
  Ingested ingest(const Caller& c, const std::string& device, const json& rows) {
    Ingested got;
    std::string err;
    EXPECT_TRUE(store.ingest(c, device, batchOf(rows), &got, &err)) << err;
    return got;
  }
  SqliteStorage store;
};

TEST(SqliteStorage, DuplicatesArePerAccountAndDevice) {
  Fixture f;
  Caller a = f.account("a@example.com", "hash-a");
  Caller b = f.account("b@example.com", "hash-b");
  json bad = row(3);
  bad.erase("tool");
  Ingested first = f.ingest(a, "dev-1", json{row(1), row(2), bad});
  EXPECT_EQ(first.accepted, 2);
  ASSERT_EQ(first.rejected.size(), 1u);
  EXPECT_EQ(first.rejected[0].id, 3);
  EXPECT_EQ(first.rejected[0].reason, "missing key tool");

  // Same ids again from the same device are duplicates, from another device new rows;
  // a refused row was never stored, so it is accepted once it is fixed.
  Ingested again = f.ingest(a, "dev-1", json{row(2), row(3)});
  EXPECT_EQ(again.accepted, 1);
  EXPECT_EQ(again.duplicates, 1);
  EXPECT_EQ(f.ingest(a, "dev-2", json{row(1)}).accepted, 1);
  // Another account's rows never collide with these, even with the same device and ids.
  Ingested other = f.ingest(b, "dev-1", json{row(1), row(2)});
  EXPECT_EQ(other.accepted, 2);
  EXPECT_EQ(other.duplicates, 0);

  EXPECT_EQ(f.store.rows(a.user.id, 0, 2e9).size(), 4u);
  EXPECT_EQ(f.store.rows(b.user.id, 0, 2e9).size(), 2u);
  EXPECT_EQ(f.store.heartbeats().size(), 6u);
  f.store.clearHeartbeats();
  EXPECT_TRUE(f.store.rows(a.user.id, 0, 2e9).empty());
}

TEST(SqliteStorage, NamesAndEmailsAreUnique) {
  Fixture f;
  Caller a = f.account("a@example.com", "hash-a");
  Caller b = f.account("b@example.com", "hash-b");
  int64_t id = 0;
  EXPECT_EQ(f.store.createUser("a@example.com", "", &id), Outcome::taken);
  EXPECT_EQ(f.store.setName(a.user.id, "ada"), Outcome::ok);
  EXPECT_EQ(f.store.setName(b.user.id, "ada"), Outcome::taken);
  EXPECT_EQ(f.store.setName(a.user.id, "ada"), Outcome::ok) << "keeping one's own name";
  EXPECT_EQ(f.store.setName(b.user.id, "bob"), Outcome::ok);
  EXPECT_EQ(f.store.callerByKey("hash-b")->user.name, "bob");
}

TEST(SqliteStorage, KeysAndSessionsBelongToOneAccount) {
  Fixture f;
  Caller a = f.account("a@example.com", "hash-a");
  Caller b = f.account("b@example.com", "hash-b");
  ASSERT_TRUE(f.store.addKey(a.user.id, "hash-a2", "A2A2", 5));
  EXPECT_EQ(f.store.keys(a.user.id).size(), 2u);
  EXPECT_FALSE(f.store.revokeKey(b.user.id, a.keyId)) << "one account cannot revoke another's key";
  EXPECT_TRUE(f.store.callerByKey("hash-a"));
  EXPECT_TRUE(f.store.revokeKey(a.user.id, a.keyId));
  EXPECT_FALSE(f.store.callerByKey("hash-a"));
  EXPECT_EQ(f.store.callerByKey("hash-a2")->user.id, a.user.id);

  ASSERT_TRUE(f.store.addSession("s-a", {a.user.id, "csrf-a", 100}));
  EXPECT_EQ(f.store.session("s-a", 99)->userId, a.user.id);
  EXPECT_FALSE(f.store.session("s-a", 100)) << "expired";
  f.store.dropSession("s-a");
  EXPECT_FALSE(f.store.session("s-a", 0));
}

// Opening a file twice runs the migrations once and keeps what was stored.
TEST(SqliteStorage, ReopeningKeepsTheData) {
  common::testing::TempDir dir;
  std::string path = dir / "server.sqlite3", err;
  {
    SqliteStorage store;
    ASSERT_TRUE(store.open(path, &err)) << err;
    int64_t id = 0;
    ASSERT_EQ(store.createUser("a@example.com", "h", &id), Outcome::ok);
  }
  SqliteStorage store;
  ASSERT_TRUE(store.open(path, &err)) << err;
  EXPECT_EQ(store.userByEmail("a@example.com")->passwordHash, "h");
}

}  // namespace
}  // namespace server
