#include "app/core/account/Account.hpp"

#include <nlohmann/json.hpp>

#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"

namespace app {

Account::Account(const AppPaths& paths, const SettingsStore& settings, Platform& platform,
                 HttpClient& http, Hooks hooks)
    : paths_(paths),
      settings_(settings),
      http_(http),
      hooks_(std::move(hooks)),
      requests_(paths, settings, platform) {}

void Account::send(HttpRequest request, HttpClient::Completion done) {
  std::weak_ptr<Account*> alive = alive_;
  http_.send(std::move(request), [alive, done = std::move(done)](HttpResponse response) {
    if (alive.lock()) done(std::move(response));
  });
}

void Account::start() {
  auto name = settings::text(settings_, settings::kName);
  std::string trimmed(trimKeyText(name.value_or("")));
  if (!trimmed.empty()) setName(trimmed, [](NameStatus) {});
}

void Account::keyChecked() {
  if (hooks_.refreshStatus) hooks_.refreshStatus();
  if (listener_.checked) listener_.checked();
}

void Account::keyChanged() {
  keyStatus_ = KeyStatus{};
  if (listener_.changed) listener_.changed();
  if (hasValidKey(paths_) && verifyKey([this](KeyStatus) { keyChecked(); })) return;
  keyChecked();
}

bool Account::verifyKey(std::function<void(KeyStatus)> completion) {
  auto request = requests_.build("GET", kAccountPath);
  if (!request) return false;
  send(std::move(*request), [this, completion = std::move(completion)](HttpResponse response) {
    KeyStatus status{KeyStatus::offline, ""};
    if (!response.transportError) {
      if (response.status >= 200 && response.status <= 299) {
        status = KeyStatus::Verified(readAccountEmail(response.body));
      } else if (response.status == 401) {
        status = KeyStatus{KeyStatus::rejected, ""};
      }
    }
    keyStatus_ = status;
    completion(status);
  });
  return true;
}

void Account::setName(const std::string& name, std::function<void(NameStatus)> completion) {
  if (!hasValidKey(paths_)) {
    completion(NameStatus{NameStatus::offline, ""});
    return;
  }
  // A name may hold bytes that are not UTF-8; they go out replaced, never throw.
  nlohmann::json body{{"name", name}};
  auto request = requests_.build(
      "PUT", kProfilePath, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!request) {
    completion(NameStatus{NameStatus::offline, ""});
    return;
  }
  send(std::move(*request), [completion = std::move(completion)](HttpResponse response) {
    NameStatus status{NameStatus::offline, ""};
    if (response.transportError) {
      // offline
    } else if (response.status == 409) {
      status.kind = NameStatus::taken;
    } else if (response.status == 400) {
      status.kind = NameStatus::invalid;
      status.message = readNameError(response.body).value_or("that name is not allowed");
    } else if (response.status == 200) {
      status.kind = NameStatus::ok;
    }
    completion(status);
  });
}

void Account::fetchToday(std::function<void(TodayTotals)> completion) {
  std::string zone = timeZoneParameter(systemTimeZone());
  if (!hasValidKey(paths_) || keyStatus_.kind == KeyStatus::rejected) {
    completion({});
    return;
  }
  auto request = requests_.build("GET", kTodayPath + zone);
  if (!request) {
    completion({});
    return;
  }
  send(std::move(*request), [completion = std::move(completion)](HttpResponse response) {
    TodayTotals totals;
    if (!response.transportError && response.status == 200) totals = readTodayTotals(response.body);
    completion(std::move(totals));
  });
}

}  // namespace app
