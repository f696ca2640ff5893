// The store's promises to the routes, on every database the server can use:
// duplicates are per account and device, names are unique, keys and sessions
// find only their own account, what one account stores never shows among
// another's rows, and what goes in comes out the same.

#include "server/Storage.hpp"

#include <gtest/gtest.h>

#include "server/testing/HeartbeatRow.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <thread>

#include "server/PostgresStorage.hpp"
#include "server/testing/Backends.hpp"
#include "testing/Process.hpp"

namespace server {
namespace {

using json = nlohmann::json;
using vanto::testing::Backend;
using vanto::testing::heartbeatRow;

// The id a read found, or none; the store must have answered.
std::optional<int64_t> idOf(const Found<int64_t>& found) {
  EXPECT_FALSE(found.failed());
  return found ? std::optional<int64_t>(*found) : std::nullopt;
}

Batch batchOf(const json& rows) {
  Batch b;
  for (const auto& r : rows) checkRow(r, &b);
  return b;
}

struct StorageTest : ::testing::TestWithParam<Backend> {
  void SetUp() override {
    std::string err;
    database = vanto::testing::freshDatabase(GetParam(), dir, &err);
    ASSERT_FALSE(database.empty()) << err;
    store = openStorage(database, &err);
    ASSERT_TRUE(store) << err;
  }
  Caller account(const std::string& email, const std::string& key) {
    int64_t id = 0;
    EXPECT_EQ(store->createUser(email, "", &id), Outcome::ok);
    EXPECT_TRUE(store->addKey(id, key, key.substr(0, 4), 1));
    return *store->callerByKey(key);
  }
  Ingested ingest(const Caller& c, const std::string& device, const json& rows) {
    Ingested got;
    std::string err;
    EXPECT_TRUE(store->ingest(c, device, batchOf(rows), &got, &err)) << err;
    return got;
  }
  vanto::testing::TempDir dir;
  std::string database;
  std::unique_ptr<Storage> store;
};

TEST_P(StorageTest, DuplicatesArePerAccountAndDevice) {
  Caller a = account("a@example.com", "hash-a");
  Caller b = account("b@example.com", "hash-b");
  json bad = heartbeatRow(3);
  bad.erase("tool");
  Ingested first = ingest(a, "dev-1", json{heartbeatRow(1), heartbeatRow(2), bad});
  EXPECT_EQ(first.accepted, 2);
  ASSERT_EQ(first.rejected.size(), 1u);
  EXPECT_EQ(first.rejected[0].id, 3);
  EXPECT_EQ(first.rejected[0].reason, "missing key tool");

  // Same ids again from the same device are duplicates, from another device new rows;
  // a refused row was never stored, so it is accepted once it is fixed. An id twice
  // in one upload is stored once.
  Ingested again =
      ingest(a, "dev-1", json{heartbeatRow(2), heartbeatRow(3), heartbeatRow(4), heartbeatRow(4)});
  EXPECT_EQ(again.accepted, 2);
  EXPECT_EQ(again.duplicates, 2);
  EXPECT_EQ(ingest(a, "dev-2", json{heartbeatRow(1)}).accepted, 1);
  // Another account's rows never collide with these, even with the same device and ids.
  Ingested other = ingest(b, "dev-1", json{heartbeatRow(1), heartbeatRow(2)});
  EXPECT_EQ(other.accepted, 2);
  EXPECT_EQ(other.duplicates, 0);

  EXPECT_EQ(store->rows(a.user.id, 0, 2e9)->size(), 5u);
  EXPECT_EQ(store->rows(b.user.id, 0, 2e9)->size(), 2u);
  EXPECT_EQ(store->heartbeats().size(), 7u);
  store->clearHeartbeats();
  EXPECT_TRUE(store->rows(a.user.id, 0, 2e9)->empty());
}

TEST_P(StorageTest, NamesAndEmailsAreUnique) {
  Caller a = account("a@example.com", "hash-a");
  Caller b = account("b@example.com", "hash-b");
  int64_t id = 0;
  EXPECT_EQ(store->createUser("a@example.com", "", &id), Outcome::taken);
  EXPECT_EQ(store->setName(a.user.id, "ada"), Outcome::ok);
  EXPECT_EQ(store->setName(b.user.id, "ada"), Outcome::taken);
  EXPECT_EQ(store->setName(a.user.id, "ada"), Outcome::ok) << "keeping one's own name";
  EXPECT_EQ(store->setName(b.user.id, "bob"), Outcome::ok);
  EXPECT_EQ(store->callerByKey("hash-b")->user.name, "bob");
  EXPECT_EQ(store->setName(a.user.id, ""), Outcome::ok);
  EXPECT_EQ(store->setName(b.user.id, ""), Outcome::ok) << "many accounts have no name";
  EXPECT_FALSE(store->setEmail(b.user.id, "a@example.com"));
  EXPECT_EQ(store->userById(b.user.id)->email, "b@example.com");
}

TEST_P(StorageTest, KeysAndSessionsBelongToOneAccount) {
  Caller a = account("a@example.com", "hash-a");
  Caller b = account("b@example.com", "hash-b");
  ASSERT_TRUE(store->addKey(a.user.id, "hash-a2", "A2A2", 5));
  EXPECT_EQ(store->keys(a.user.id)->size(), 2u);
  EXPECT_EQ(store->revokeKey(b.user.id, a.keyId), Outcome::missing)
      << "one account cannot revoke another's key";
  EXPECT_TRUE(store->callerByKey("hash-a"));
  EXPECT_EQ(store->revokeKey(a.user.id, a.keyId), Outcome::ok);
  EXPECT_FALSE(store->callerByKey("hash-a"));
  EXPECT_EQ(store->callerByKey("hash-a2")->user.id, a.user.id);

  ASSERT_TRUE(store->addSession("s-a", {a.user.id, "csrf-a", 100}));
  EXPECT_EQ(store->session("s-a", 99)->userId, a.user.id);
  EXPECT_FALSE(store->session("s-a", 100)) << "expired";
  store->dropSession("s-a");
  EXPECT_FALSE(store->session("s-a", 0));
}

// One local account however many ask for it at once; each device holds one
// key the local route made, and pasted keys are never among those replaced.
TEST_P(StorageTest, OneLocalAccountWithOneKeyPerDevice) {
  EXPECT_FALSE(store->localUser());
  Caller other = account("a@example.com", "hash-pasted");
  std::vector<std::optional<int64_t>> made(8);
  std::vector<std::thread> threads;
  for (auto& m : made) threads.emplace_back([&] { m = idOf(store->makeLocalUser()); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(made[0]);
  for (const auto& m : made) EXPECT_EQ(m, made[0]);
  const int64_t local = *made[0];
  EXPECT_NE(local, other.user.id);
  EXPECT_EQ(idOf(store->localUser()), local);
  EXPECT_EQ(store->userById(local)->email, "");
  EXPECT_EQ(store->userById(local)->passwordHash, "");

  ASSERT_TRUE(store->addKey(local, "hash-local-pasted", "PAST", 1));
  ASSERT_EQ(store->replaceDeviceKey(local, "dev-a", "box", "hash-a1", "A1A1", 1), Outcome::ok);
  ASSERT_EQ(store->replaceDeviceKey(local, "dev-b", "", "hash-b1", "B1B1", 1), Outcome::ok);
  ASSERT_EQ(store->replaceDeviceKey(local, "dev-a", "box 2", "hash-a2", "A2A2", 2), Outcome::ok);
  EXPECT_FALSE(store->callerByKey("hash-a1")) << "the device's earlier key is revoked";
  EXPECT_EQ(store->callerByKey("hash-a2")->user.id, local);
  EXPECT_EQ(store->callerByKey("hash-b1")->user.id, local) << "another device keeps its key";
  EXPECT_TRUE(store->callerByKey("hash-local-pasted")) << "a key from the settings page stays";
  EXPECT_TRUE(store->callerByKey("hash-pasted"));
  std::vector<std::string> names;
  Found<std::vector<KeyInfo>> keys = store->keys(local);
  ASSERT_TRUE(keys);
  for (const KeyInfo& k : *keys) names.push_back(k.hint + " " + k.deviceName);
  EXPECT_EQ(names, (std::vector<std::string>{"PAST ", "A2A2 box 2", "B1B1 "}));
  EXPECT_EQ(store->replaceDeviceKey(local, "", "box", "hash-none", "NONE", 3), Outcome::missing)
      << "no device would mean every pasted key";
  EXPECT_TRUE(store->callerByKey("hash-local-pasted"));

  // Many new keys for one device at once: one of them is left, and only one.
  std::vector<std::thread> replacing;
  for (int i = 0; i < 8; ++i)
    replacing.emplace_back([&, i] {
      EXPECT_EQ(
          store->replaceDeviceKey(local, "dev-c", "", "hash-c" + std::to_string(i), "CCCC", 4),
          Outcome::ok);
    });
  for (auto& t : replacing) t.join();
  int working = 0;
  for (int i = 0; i < 8; ++i)
    working += static_cast<bool>(store->callerByKey("hash-c" + std::to_string(i)));
  EXPECT_EQ(working, 1);

  EXPECT_EQ(store->setLogIn(local, "a@example.com", "argon"), Outcome::taken);
  EXPECT_EQ(store->setLogIn(local + other.user.id + 100, "b@example.com", "argon"),
            Outcome::missing)
      << "no such account is not a failure of the store";
  EXPECT_EQ(store->userById(local)->passwordHash, "");
  EXPECT_EQ(store->setLogIn(local, "me@example.com", "argon"), Outcome::ok);
  EXPECT_EQ(store->userByEmail("me@example.com")->passwordHash, "argon");
  EXPECT_EQ(idOf(store->localUser()), local) << "still the local account";
  EXPECT_EQ(idOf(store->makeLocalUser()), local);
}

// A log-in token opens one session before it expires, and only one.
TEST_P(StorageTest, LogInTokensWorkOnceBeforeTheyExpire) {
  Caller a = account("a@example.com", "hash-a");
  ASSERT_EQ(store->addLoginToken("t1", a.user.id, 1000), Outcome::ok);
  ASSERT_EQ(store->addLoginToken("t2", a.user.id, 1000), Outcome::ok);
  EXPECT_EQ(idOf(store->takeLoginToken("unknown", 0)), std::nullopt);
  EXPECT_EQ(idOf(store->takeLoginToken("t1", 999)), a.user.id);
  EXPECT_EQ(idOf(store->takeLoginToken("t1", 999)), std::nullopt) << "used";
  EXPECT_EQ(idOf(store->takeLoginToken("t2", 1000)), std::nullopt) << "expired";
  EXPECT_EQ(idOf(store->takeLoginToken("t2", 0)), std::nullopt)
      << "an expired token is gone as well";

  // Many takers of one token at once: exactly one gets the account.
  ASSERT_EQ(store->addLoginToken("t3", a.user.id, 1000), Outcome::ok);
  std::atomic<int> got{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { got += static_cast<bool>(store->takeLoginToken("t3", 1)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, 1);
}

// Opening a store twice runs the migrations once and keeps what was stored.
// An invite signs up one account, and none once it has expired.
TEST_P(StorageTest, InvitesServeOnceUntilTheyExpire) {
  Caller ada = account("ada@example.com", "hash-a");
  // Near the real time: a new invite clears those expired by the clock.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  ASSERT_EQ(store->addInvite({"invite-1", ada.user.id, now + 60}), Outcome::ok);
  ASSERT_EQ(store->addInvite({"invite-2", ada.user.id, now + 60}), Outcome::ok);
  EXPECT_TRUE(store->invite("invite-1", now));
  EXPECT_TRUE(store->invite("invite-1", now)) << "looking does not use it";
  EXPECT_FALSE(store->invite("invite-3", now));
  auto taken = store->takeInvite("invite-1", now);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->createdBy, ada.user.id);
  EXPECT_EQ(taken->expires, now + 60);
  EXPECT_FALSE(store->takeInvite("invite-1", now)) << "used";
  EXPECT_FALSE(store->invite("invite-1", now));
  EXPECT_FALSE(store->invite("invite-2", now + 60)) << "expired";
  EXPECT_FALSE(store->takeInvite("invite-2", now + 60));
  EXPECT_TRUE(store->takeInvite("invite-2", now + 59));
  // A taken invite can be given back, when the sign-up it was for failed.
  ASSERT_EQ(store->addInvite(*taken), Outcome::ok);
  EXPECT_TRUE(store->takeInvite("invite-1", now));
}

TEST_P(StorageTest, ReopeningKeepsTheData) {
  int64_t id = 0;
  ASSERT_EQ(store->createUser("a@example.com", "h", &id), Outcome::ok);
  store.reset();
  std::string err;
  store = openStorage(database, &err);
  ASSERT_TRUE(store) << err;
  EXPECT_EQ(store->userByEmail("a@example.com")->passwordHash, "h");
}

// Times, doubles, large integers, Unicode and SQL's own characters come back
// exactly as they went in, in the columns and in the stored row. (A text
// holding U+0000, which PostgreSQL's text cannot, is refused before the store.)
TEST_P(StorageTest, ValuesComeBackUnchanged) {
  const std::string texts[] = {
      "x'); DROP TABLE heartbeats; --",
      "$1 ? %s \\ \\' \"quoted\" ;",
      "Grüße, 日本語, emoji 👩‍💻, e\xCC\x81 combining",
      "line\nbreak\ttab",
      "\\N, \\., carriage\rreturn\\",
      "NULL",
      "{\"a\",NULL}, (b)",
      "",
  };
  // From the first to the last time a row may carry.
  const double times[] = {1700000000.123456789, 0.1, 0, 1e11 + 0.25, 4.9e-324, kLatestTime};
  const std::string email = "o'brien+日本@example.com";
  int64_t uid = 0;
  ASSERT_EQ(store->createUser(email, "$argon2id$v=19$m=65536'--", &uid), Outcome::ok);
  ASSERT_TRUE(store->addKey(uid, texts[0], texts[1], std::numeric_limits<int64_t>::max()));
  Caller c = *store->callerByKey(texts[0]);
  EXPECT_EQ(c.user.email, email);
  EXPECT_EQ(c.user.passwordHash, "$argon2id$v=19$m=65536'--");
  EXPECT_EQ((*store->keys(uid))[0].hint, texts[1]);
  EXPECT_EQ((*store->keys(uid))[0].created, std::numeric_limits<int64_t>::max());
  ASSERT_EQ(store->setName(uid, texts[2]), Outcome::ok);
  ASSERT_TRUE(store->setTimeZone(uid, texts[0]));
  ASSERT_TRUE(store->addSession(texts[1], {uid, texts[2], 4102444800}));
  EXPECT_EQ(store->session(texts[1], 0)->csrf, texts[2]);
  EXPECT_EQ(store->userById(uid)->name, texts[2]);
  EXPECT_EQ(store->userById(uid)->timeZone, texts[0]);

  json sent = json::array();
  int64_t id = std::numeric_limits<int64_t>::max() - 100;
  for (double t : times)
    for (const std::string& text : texts) {
      json r = heartbeatRow(id++, t);
      for (const char* f : {"project", "site", "tool", "branch", "title", "repo"}) r[f] = text;
      r["entity"] = text.empty() ? "e" : text;
      r["duration_ms"] = kMaxDurationMs - static_cast<int64_t>(sent.size());
      // Every seventh row an agent's own event: the store hands its body to the report.
      if (sent.size() % 7 == 0) r["duration_ms"] = 0;
      r["counted"] = id % 2 == 0;
      r["agent_active"] = id % 3 == 0;
      sent.push_back(r);
    }
  const std::string device = texts[2];
  EXPECT_EQ(ingest(c, device, sent).accepted, static_cast<int>(sent.size()));

  json stored = store->heartbeats();
  ASSERT_EQ(stored.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(stored[i]["row"], sent[i]) << i;
    EXPECT_EQ(stored[i]["device"], device);
    EXPECT_EQ(stored[i]["key_hash"], texts[0]);
  }
  std::vector<StoredRow> rows = *store->rows(uid, -HUGE_VAL, HUGE_VAL);
  ASSERT_EQ(rows.size(), sent.size());
  // Oldest first; among rows of one time, in arrival order.
  std::vector<json> byTime(sent.begin(), sent.end());
  std::stable_sort(byTime.begin(), byTime.end(), [](const json& a, const json& b) {
    return a["time"].get<double>() < b["time"].get<double>();
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    const json& s = byTime[i];
    const StoredRow& r = rows[i];
    EXPECT_EQ(r.time, s["time"].get<double>()) << i;
    EXPECT_EQ(r.durationMs, s["duration_ms"].get<int64_t>());
    EXPECT_EQ(r.counted, s["counted"].get<bool>());
    EXPECT_EQ(r.agentActive, s["agent_active"].get<bool>());
    bool event = r.agentActive && r.durationMs == 0;
    EXPECT_EQ(event ? json::parse(r.body) : json(), event ? s : json()) << i;
    EXPECT_EQ(r.entity, s["entity"]);
    for (const std::string* got : {&r.project, &r.site, &r.tool, &r.branch})
      EXPECT_EQ(*got, s["project"]) << i;
  }
  // The bounds: from is inside, to is outside.
  EXPECT_EQ(store->rows(uid, -1.5, 1700000000.123456789)->size(), 3 * std::size(texts));
}

// Handlers store at the same time from many threads: every row once, and
// the same upload sent twice at once is counted once as accepted.
TEST_P(StorageTest, ConcurrentUploadsStoreEveryRowOnce) {
  Caller a = account("a@example.com", "hash-a");
  constexpr int kThreads = 12, kRows = 200;
  json same = json::array(), own[kThreads];
  for (int i = 1; i <= kRows; ++i) same.push_back(heartbeatRow(i, 1700000000.0 + i));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRows; ++i) own[t].push_back(heartbeatRow(1000 * (t + 1) + i));
  std::atomic<int> accepted{0}, duplicates{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (const json* rows : {&same, &own[t]}) {
        Ingested got;
        std::string err;
        if (!store->ingest(a, "dev", batchOf(*rows), &got, &err)) ++failures;
        accepted += got.accepted;
        duplicates += got.duplicates;
        if (!store->userById(a.user.id)) ++failures;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(accepted, kRows * (kThreads + 1));
  EXPECT_EQ(duplicates, kRows * (kThreads - 1));
  EXPECT_EQ(store->rows(a.user.id, 0, 2e9)->size(), static_cast<size_t>(kRows * (kThreads + 1)));
}

// A scan hands over the rows as it reads them, oldest first, across as many
// batches as the store reads at a time; and while a page's scan is midway,
// an upload and a sign-in go through rather than wait for it.
TEST_P(StorageTest, AScanReadsEveryRowOnceWhileUploadsGoOn) {
  Caller a = account("a@example.com", "hash-a");
  Caller b = account("b@example.com", "hash-b");
  constexpr int kUploads = 25, kRows = 500;
  for (int u = 0; u < kUploads; ++u) {
    json rows = json::array();
    // Uploads arrive out of time order: the scan sorts them.
    for (int i = 0; i < kRows; ++i)
      rows.push_back(heartbeatRow(u * kRows + i + 1, 1700000000.0 + i * kUploads + u));
    ingest(a, "dev", rows);
  }
  size_t seen = 0;
  double last = 0;
  bool ordered = true, besideTheScan = false;
  std::atomic<bool> done{false}, uploaded{false};
  std::thread other;
  ASSERT_TRUE(store->scanRows(a.user.id, 0, 2e9, [&](const StoredRow& row) {
    ordered = ordered && row.time >= last;
    last = row.time;
    if (seen++ != 0) return;
    other = std::thread([&] {
      Ingested got;
      std::string err;
      uploaded = store->ingest(b, "dev", batchOf(json{heartbeatRow(1)}), &got, &err) &&
                 got.accepted == 1 && store->callerByKey("hash-b");
      done = true;
    });
    besideTheScan =
        vanto::testing::eventually([&] { return done.load(); }, std::chrono::seconds(20));
  }));
  if (other.joinable()) other.join();
  EXPECT_EQ(seen, static_cast<size_t>(kUploads * kRows));
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(besideTheScan) << "the upload waited for the scan";
  EXPECT_TRUE(uploaded);
}

TEST(PostgresUri, PasswordsAreNeverShown) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://ada:s3cret@db.example.com:5432/vanto",
       "postgresql://ada:***@db.example.com:5432/vanto"},
      {"postgres://ada:p%40ss@db/vanto?sslmode=require",
       "postgres://ada:***@db/vanto?sslmode=require"},
      {"postgresql://ada@db/vanto?password=s3cret&sslmode=require",
       "postgresql://ada@db/vanto?password=***&sslmode=require"},
      {"postgresql://ada:a@b@db/vanto", "postgresql://ada:***@db/vanto"},
      {"postgresql:///vanto?host=/run/postgresql", "postgresql:///vanto?host=/run/postgresql"},
      {"postgresql://db:5432/vanto", "postgresql://db:5432/vanto"},
  };
  for (auto [uri, shown] : cases) {
    EXPECT_TRUE(isPostgresUri(uri));
    EXPECT_EQ(redactedUri(uri), shown);
  }
  EXPECT_FALSE(isPostgresUri("/var/lib/vanto/postgresql://x"));

  // A failed connection says why, without the password, even where libpq
  // quotes the URI back.
  for (const char* uri : {"postgresql://ada:s3cret@/vanto?host=/nonexistent&port=1",
                          "postgresql://ada:s3cret@/vanto?port=s3cret",
                          "postgresql://ada@/vanto?password=s3cret&connect_timeout=s3cret"}) {
    std::string err;
    EXPECT_FALSE(openStorage(uri, &err));
    EXPECT_FALSE(err.empty()) << uri;
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, StorageTest, ::testing::ValuesIn(vanto::testing::kBackends),
                         [](const auto& info) { return vanto::testing::backendName(info.param); });

}  // namespace
}  // namespace server
