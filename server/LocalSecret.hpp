#pragma once
// The secret that proves a request comes from the server's own OS user: a
// file only that user can read, in the server's data directory. The app reads
// it and sends it back with every request for the local account.

#include <string>

namespace server {

inline constexpr const char* kLocalSecretFile = "local-secret";

struct LocalSecret {
  std::string value;     // 64 hex characters
  std::string replaced;  // why an existing file was not used; "" when none was replaced
};

// The secret in `<dataDir>/local-secret`, made (from libsodium's randomness,
// mode 0600, written whole by rename) when the file is missing or cannot be
// trusted: not 64 hex characters, not a plain file of this user, or readable
// by anyone else. False with `err` when it cannot be read or written.
bool ensureLocalSecret(const std::string& dataDir, LocalSecret* out, std::string* err);

// The secret a well-formed file holds: 64 hex characters, optionally followed
// by one newline. "" otherwise.
std::string parseLocalSecret(const std::string& text);

}  // namespace server
