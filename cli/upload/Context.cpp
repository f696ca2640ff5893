#include "cli/upload/Context.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace cli::upload {
namespace {

std::atomic<Context*> signalled{nullptr};
static_assert(std::atomic<Context*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) {
  if (Context* ctx = signalled.load()) ctx->cancel();
}

}  // namespace

Context::Context() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

Context::~Context() {
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
}

void Context::cancel() {
  int saved = errno;  // a signal handler must leave errno as it found it
  if (!cancelled_.exchange(true) && pipe_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(pipe_[1], &byte, 1);
  }
  errno = saved;
}

bool Context::waitFor(std::chrono::milliseconds d) const {
  auto deadline = std::chrono::steady_clock::now() + d;
  while (!cancelled()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{pipe_[0], POLLIN, 0};
    ::poll(&p, pipe_[0] >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 1000)));
  }
  return true;
}

CancelOnSignals::CancelOnSignals(Context& ctx) {
  signalled.store(&ctx);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &savedInt_);
  sigaction(SIGTERM, &sa, &savedTerm_);
}

CancelOnSignals::~CancelOnSignals() {
  sigaction(SIGINT, &savedInt_, nullptr);
  sigaction(SIGTERM, &savedTerm_, nullptr);
  signalled.store(nullptr);
}

}  // namespace cli::upload
