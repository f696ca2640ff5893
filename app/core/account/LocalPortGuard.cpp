#include "app/core/account/LocalPortGuard.hpp"

#include <unistd.h>

#include "app/core/Log.hpp"
#include "app/core/account/Requests.hpp"
#include "common/PortOwners.hpp"
#include "common/Text.hpp"

namespace app {

LocalPortGuard::LocalPortGuard(HttpClient& inner, Scheduler& scheduler,
                               std::function<bool()> usesLocal, int port)
    : inner_(inner),
      scheduler_(scheduler),
      usesLocal_(std::move(usesLocal)),
      port_(port),
      self_(::geteuid()) {}

void LocalPortGuard::refresh() {
  if (!usesLocal_()) {
    ours_.reset();  // read afresh once the app is back on this computer's server
    return;
  }
  bool ours = common::portHeldOnlyBy(self_, port_);
  if (ours_ && *ours_ != ours)
    log(ours ? "local server: port " + std::to_string(port_) +
                   " is this user's again; requests go to it"
             : "local server: port " + std::to_string(port_) +
                   " is held by another user; nothing is sent to it");
  ours_ = ours;
}

std::optional<std::string> LocalPortGuard::heldBack() const {
  if (!ours_ || *ours_) return std::nullopt;
  return "port " + std::to_string(port_) + " on this computer is held by another user";
}

void LocalPortGuard::send(HttpRequest request, Completion done) {
  if (!usesLocal_()) return inner_.send(std::move(request), std::move(done));
  if (!ours_ || common::endsWith(request.url, kUploadPath)) refresh();
  if (auto reason = heldBack()) {
    // Completions never run inside send: the callers expect them later.
    scheduler_.post([done = std::move(done), reason = *reason] {
      done(HttpResponse{true, reason, 0, {}});
    });
    return;
  }
  inner_.send(std::move(request), std::move(done));
}

}  // namespace app
