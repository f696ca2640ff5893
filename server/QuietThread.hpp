#pragma once
// A thread of the store's own that no signal is ever delivered to. The
// store opens before the server blocks its stop signals for every thread it
// starts; a SIGTERM landing on a store's thread would end the server at
// once instead of through its orderly stop.

#include <signal.h>

#include <thread>
#include <utility>

namespace server {

template <class... Args>
std::thread quietThread(Args&&... args) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  std::thread t(std::forward<Args>(args)...);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return t;
}

}  // namespace server
