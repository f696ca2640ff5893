#include "server/Migrations.hpp"

#include <array>

namespace server {
namespace {

// {ID} is an auto-numbered primary key. Times are Unix seconds.
constexpr std::array kSteps = {
    "CREATE TABLE users ("
    " id {ID}, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL DEFAULT '',"
    " display_name TEXT NOT NULL DEFAULT '', time_zone TEXT NOT NULL DEFAULT 'UTC');"
    "CREATE TABLE api_keys ("
    " id {ID}, user_id BIGINT NOT NULL REFERENCES users(id), hash TEXT NOT NULL UNIQUE,"
    " hint TEXT NOT NULL, created BIGINT NOT NULL);"
    "CREATE INDEX api_keys_user ON api_keys(user_id);"
    "CREATE TABLE sessions ("
    " hash TEXT PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id),"
    " csrf TEXT NOT NULL, expires BIGINT NOT NULL);"
    // Rows are kept whole as sent (body); the columns are what counting reads.
    // A revoked key's rows stay with the account, so key_id has no reference.
    "CREATE TABLE heartbeats ("
    " seq {ID}, user_id BIGINT NOT NULL REFERENCES users(id), key_id BIGINT NOT NULL,"
    " device TEXT NOT NULL, row_id BIGINT NOT NULL, time DOUBLE PRECISION NOT NULL,"
    " duration_ms BIGINT NOT NULL, counted INTEGER NOT NULL, agent_active INTEGER NOT NULL,"
    " entity TEXT NOT NULL, project TEXT NOT NULL, branch TEXT NOT NULL, site TEXT NOT NULL,"
    " tool TEXT NOT NULL, body TEXT NOT NULL,"
    " UNIQUE(user_id, device, row_id));"
    "CREATE INDEX heartbeats_user_time ON heartbeats(user_id, time);",
    // Names are unique when set: two accounts taking one name at the same
    // moment on PostgreSQL meet here rather than both passing a look-up.
    "CREATE UNIQUE INDEX users_display_name ON users(display_name) WHERE display_name <> '';",
    // The account of the computer's owner, which the app on the same machine
    // reaches without a password: at most one. A key made for it by that
    // route names its device, so that the next one for the device replaces
    // it, and the name of its computer, for the settings page. One-time log-in links are kept as
    // hashes, like the sessions.
    "ALTER TABLE users ADD COLUMN is_local INTEGER NOT NULL DEFAULT 0;"
    "CREATE UNIQUE INDEX users_local ON users(is_local) WHERE is_local = 1;"
    "ALTER TABLE api_keys ADD COLUMN device TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE api_keys ADD COLUMN device_name TEXT NOT NULL DEFAULT '';"
    "CREATE UNIQUE INDEX api_keys_device ON api_keys(user_id, device) WHERE device <> '';"
    "CREATE TABLE login_tokens ("
    " hash TEXT PRIMARY KEY, user_id BIGINT NOT NULL REFERENCES users(id),"
    " expires BIGINT NOT NULL);",
    // Kept as hashes like keys and sessions: a copy of the database lets no one in.
    "CREATE TABLE invites ("
    " hash TEXT PRIMARY KEY, created_by BIGINT NOT NULL REFERENCES users(id),"
    " expires BIGINT NOT NULL);",
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::vector<std::string> migrations(Dialect dialect) {
  std::vector<std::string> out;
  for (const char* step : kSteps) {
    std::string sql = step;
    replaceAll(sql, "{ID}",
               dialect == Dialect::sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                          : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
    out.push_back(std::move(sql));
  }
  return out;
}

}  // namespace server
