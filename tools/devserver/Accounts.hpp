#pragma once
// Accounts the dev server knows, given on its command line as
// "KEY,EMAIL,NAME" (the display name is the rest of the line and may hold
// commas or be empty) or as a file of such lines.

#include <string>
#include <string_view>
#include <vector>

namespace devserver {

struct Account {
  std::string key;
  std::string email;
  std::string name;  // display name; empty until the user sets one
};

// Parses one "KEY,EMAIL,NAME" line. False (with `err`) when the key or the
// e-mail is missing.
bool parseAccount(std::string_view line, Account* out, std::string* err);

// One account per line; blank lines and lines starting with "#" are skipped.
// Stops at the first bad line and names it in `err`.
bool parseAccountsFile(std::string_view text, std::vector<Account>* out, std::string* err);

}  // namespace devserver
