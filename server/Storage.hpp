#pragma once
// Everything the account server keeps, behind one small interface so that a
// team's database can stand in for the embedded SQLite file. Handlers call it
// from several threads at once; an implementation serialises what it must.
// Keys and session tokens arrive here already hashed: the store never sees
// one in the clear.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/Heartbeats.hpp"

namespace server {

// The longest display name, in characters; the API and the settings page
// refuse a longer one.
inline constexpr size_t kMaxNameCharacters = 100;

struct User {
  int64_t id = 0;
  std::string email;         // trimmed and lower-cased; unique
  std::string passwordHash;  // Argon2id string; "" for an account that cannot log in
  std::string name;          // display name; "" until set; unique when set
  std::string timeZone;      // IANA name the dashboard counts days in
};

// The account behind an API key, and which of its keys it was.
struct Caller {
  User user;
  int64_t keyId = 0;
};

struct KeyInfo {
  int64_t id = 0;
  std::string hint;  // the key's first group, enough to tell keys apart
  int64_t created = 0;
  std::string deviceName;  // the computer a key of the local route was made for; "" for others
};

struct Session {
  int64_t userId = 0;
  std::string csrf;  // the token every form of this session must carry
  int64_t expires = 0;
};

// A sign-up on a server that asks for one: made by an account, kept as the
// hash of its token, good once until it expires.
struct Invite {
  std::string hash;
  int64_t createdBy = 0;  // the account that made it
  int64_t expires = 0;
};

struct Ingested {
  int accepted = 0;
  int duplicates = 0;
  std::vector<Rejection> rejected;
};

// One stored row as the counting of time reads it.
struct StoredRow {
  double time = 0;
  int64_t durationMs = 0;
  bool counted = false;
  std::string project, site, tool;
  std::string entity, branch;  // the application and the project's branch
  bool agentActive = false;
  // The row as uploaded, for a row that may be an agent's own event (an agent
  // at work, no duration); "" for every other row, whose body nothing reads.
  std::string body;
};

using RowVisitor = std::function<void(const StoredRow&)>;

// `failed` whenever the store could not answer (the database is down, a
// statement broke): the routes answer that as "try again later", never as
// a verdict on what the caller sent.
enum class Outcome { ok, taken, missing, failed };

// A write that either was stored or failed.
inline Outcome storedOr(bool stored) {
  return stored ? Outcome::ok : Outcome::failed;
}

// What a read found: a value, nothing, or that the store could not answer.
// The last two must never be confused: a key looked up while the database
// is down is not an unknown key, and a day read then is not an empty day.
template <class T>
class Found {
 public:
  Found() = default;  // nothing there
  Found(T value) : value_(std::move(value)) {}
  static Found failure() {
    Found f;
    f.failed_ = true;
    return f;
  }

  bool failed() const { return failed_; }
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  std::optional<T> value_;
  bool failed_ = false;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // `taken` when an account has the e-mail already.
  virtual Outcome createUser(const std::string& email, const std::string& passwordHash,
                             int64_t* id) = 0;
  virtual Found<User> userById(int64_t id) = 0;
  virtual Found<User> userByEmail(const std::string& email) = 0;
  virtual bool setEmail(int64_t user, const std::string& email) = 0;
  // `taken` when another account carries `name`; keeping one's own is fine.
  virtual Outcome setName(int64_t user, const std::string& name) = 0;
  virtual bool setTimeZone(int64_t user, const std::string& zone) = 0;

  virtual bool addKey(int64_t user, const std::string& hash, const std::string& hint,
                      int64_t now) = 0;
  virtual Found<std::vector<KeyInfo>> keys(int64_t user) = 0;
  // `missing` when the user has no such key.
  virtual Outcome revokeKey(int64_t user, int64_t keyId) = 0;
  virtual Found<Caller> callerByKey(const std::string& hash) = 0;

  virtual bool addSession(const std::string& hash, const Session& session) = 0;
  // Nothing when unknown or expired at `now`.
  virtual Found<Session> session(const std::string& hash, int64_t now) = 0;
  virtual void dropSession(const std::string& hash) = 0;

  // Expired invites go whenever a new one comes.
  virtual Outcome addInvite(const Invite& invite) = 0;
  // The invite, when it is there and not expired at `now`; it stays.
  virtual Found<Invite> invite(const std::string& hash, int64_t now) = 0;
  // Takes the invite away for a sign-up; of two at once only one gets it.
  // Nothing when it is unknown or expired at `now`.
  virtual Found<Invite> takeInvite(const std::string& hash, int64_t now) = 0;

  // Stores the accepted rows of `batch`; a row whose (device, id) the account
  // stored before is a duplicate. Refused rows are passed through to `out`.
  virtual bool ingest(const Caller& caller, const std::string& device, const Batch& batch,
                      Ingested* out, std::string* err) = 0;
  // The user's rows that start in [from, to), oldest first.
  Found<std::vector<StoredRow>> rows(int64_t user, double from, double to);
  // The same rows handed to `visit` one at a time as they are read, so that
  // a year of them is never held at once; the row is only valid during the
  // call. False when they could not be read (`visit` may have seen some).
  virtual bool scanRows(int64_t user, double from, double to, const RowVisitor& visit) = 0;

  // The local account: the one the app on the server's own machine uses
  // without a password (see LocalAccount). Nothing until it is made.
  virtual Found<int64_t> localUser() = 0;
  // The local account's id, made (no e-mail, no password) when there is none.
  virtual Found<int64_t> makeLocalUser() = 0;
  // Adds a key made by the local route for `device`, and revokes the key that
  // route made for the same device before, in one step. `missing` for an
  // empty device, which would name every pasted key.
  virtual Outcome replaceDeviceKey(int64_t user, const std::string& device,
                                   const std::string& deviceName, const std::string& hash,
                                   const std::string& hint, int64_t now) = 0;
  // Gives an account an e-mail and a password hash at once; `taken` when
  // another account has the e-mail, `missing` when there is no account `user`.
  virtual Outcome setLogIn(int64_t user, const std::string& email,
                           const std::string& passwordHash) = 0;

  virtual Outcome addLoginToken(const std::string& hash, int64_t user, int64_t expires) = 0;
  // The account a one-time log-in token was made for, if it is known and
  // not expired at `now`. The token is gone after the call, used or not, so
  // two requests racing with one token cannot both get an account.
  virtual Found<int64_t> takeLoginToken(const std::string& hash, int64_t now) = 0;

  // Every stored row as {"key_hash", "device", "row"} in arrival order, and
  // forgetting them all: for the test controls only.
  virtual nlohmann::json heartbeats() = 0;
  virtual void clearHeartbeats() = 0;
};

// The store `database` names, brought to the latest schema: a PostgreSQL
// database for a postgresql:// (or postgres://) URI, else a SQLite file.
// None, with `err`, when it cannot be opened.
std::unique_ptr<Storage> openStorage(const std::string& database, std::string* err);

}  // namespace server
