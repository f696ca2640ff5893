#pragma once
// The HTTP client the account and the upload engine send through. While the
// app's server is this computer's default one, their requests carry the key
// and the rows to whatever listens on its port, and another OS user may hold
// that port on either loopback address ("localhost" may reach [::1] first,
// while our own server listens on 127.0.0.1 only). So while any socket
// listening there is another user's, requests are not sent: they end as a
// transport error, which the callers already treat as "server unavailable,
// try later" (rows kept, back-off, the key's state left as it was).

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "app/core/Scheduler.hpp"
#include "app/core/account/HttpClient.hpp"

namespace app {

class LocalPortGuard : public HttpClient {
 public:
  // `usesLocal` says whether the app's server is this computer's default one
  // at `port`; requests to any other server pass untouched.
  LocalPortGuard(HttpClient& inner, Scheduler& scheduler, std::function<bool()> usesLocal,
                 int port);

  // Reads the port's owners again. The kernel's socket table can be long on
  // a busy machine: the app calls this at each status refresh, and an upload
  // batch reads it once right before it goes, not every request.
  void refresh();
  void send(HttpRequest request, Completion done) override;

  // Why requests are held back at the last reading; none while they may go.
  std::optional<std::string> heldBack() const;

 private:
  HttpClient& inner_;
  Scheduler& scheduler_;
  std::function<bool()> usesLocal_;
  int port_;
  uid_t self_;
  std::optional<bool> ours_;  // unread until the first request or refresh
};

}  // namespace app
