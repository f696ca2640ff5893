#include "tools/devserver/Accounts.hpp"

#include "common/Text.hpp"

namespace devserver {

bool parseAccount(std::string_view line, Account* out, std::string* err) {
  line = common::trimSpace(line);
  size_t first = line.find(',');
  size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  std::string_view key = common::trimSpace(line.substr(0, first));
  std::string_view email;
  std::string_view name;
  if (first != std::string_view::npos) {
    email = common::trimSpace(line.substr(first + 1, second - first - 1));
    if (second != std::string_view::npos) name = common::trimSpace(line.substr(second + 1));
  }
  if (key.empty() || email.empty()) {
    *err = "account \"" + std::string(line) + "\": want KEY,EMAIL[,NAME]";
    return false;
  }
  *out = Account{std::string(key), std::string(email), std::string(name)};
  return true;
}

bool parseAccountsFile(std::string_view text, std::vector<Account>* out, std::string* err) {
  int number = 0;
  for (const std::string& raw : common::split(text, '\n')) {
    ++number;
    std::string_view line = common::trimSpace(raw);
    if (line.empty() || line.front() == '#') continue;
    Account a;
    if (!parseAccount(line, &a, err)) {
      *err = "line " + std::to_string(number) + ": " + *err;
      return false;
    }
    out->push_back(std::move(a));
  }
  return true;
}

}  // namespace devserver
