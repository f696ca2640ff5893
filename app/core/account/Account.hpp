#pragma once
// The account client: the key check, the display name and today's totals as
// the server counts them, and the key's verdict the tray and the windows show.
// The windows talk to it and never to the upload queue; a key change tells
// whoever listens (the uploader forgets its back-off and sends again).
// Everything runs on the main thread; HTTP completions arrive there through
// the Scheduler.

#include <functional>
#include <memory>
#include <string>

#include "app/core/Paths.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/core/account/Requests.hpp"
#include "app/core/account/ServerAnswers.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// The account key as last judged by the server.
struct KeyStatus {
  enum Kind { verified, unknown, rejected, offline };
  Kind kind = unknown;
  std::string email;  // only for `verified`; may be empty

  static KeyStatus Verified(std::string email) { return {verified, std::move(email)}; }
  bool operator==(const KeyStatus& o) const {
    return kind == o.kind && (kind != verified || email == o.email);
  }
};

// The outcome of a display-name change.
struct NameStatus {
  enum Kind { invalid, ok, taken, offline };
  Kind kind = offline;
  std::string message;  // the server's explanation, only for `invalid`
  bool operator==(const NameStatus& o) const {
    return kind == o.kind && (kind != invalid || message == o.message);
  }
};

class Account {
 public:
  struct Hooks {
    // Asks the tray to redraw after the key state changed.
    std::function<void()> refreshStatus;
  };
  // What else acts on a key change: `changed` before the key is checked,
  // `checked` once the verdict is in (or no check could be made).
  struct KeyListener {
    std::function<void()> changed, checked;
  };

  Account(const AppPaths& paths, const SettingsStore& settings, Platform& platform,
          HttpClient& http, Hooks hooks);
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // Re-submits the display name, so that a change made while offline reaches
  // the server eventually; at every launch.
  void start();
  // After the key or the server setting changed: forget the key verdict,
  // re-check the key, then redraw the tray and tell the listener.
  void keyChanged();
  void setKeyListener(KeyListener listener) { listener_ = std::move(listener); }
  // GET the account. False (and no completion) when the request cannot be built.
  bool verifyKey(std::function<void(KeyStatus)> completion);
  void setName(const std::string& name, std::function<void(NameStatus)> completion);
  // Today's time on projects and on everything, as the server counts them;
  // empty totals when nothing could be asked or the server did not answer.
  void fetchToday(std::function<void(TodayTotals)> completion);

  const KeyStatus& keyStatus() const { return keyStatus_; }
  void setKeyStatus(KeyStatus status) { keyStatus_ = std::move(status); }

 private:
  void send(HttpRequest request, HttpClient::Completion done);
  void keyChecked();

  const AppPaths& paths_;
  const SettingsStore& settings_;
  HttpClient& http_;
  Hooks hooks_;
  KeyListener listener_;
  RequestBuilder requests_;
  KeyStatus keyStatus_;
  // Completions still in the HTTP client hold this weakly, so that a client
  // destroyed first (in tests) is never called back.
  std::shared_ptr<Account*> alive_ = std::make_shared<Account*>(this);
};

}  // namespace app
