#include "cli/agent/HookInput.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace cli::agent {
namespace {

// Shared with the reader thread, which may outlive the wait.
struct ReadState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  std::string data;
};

}  // namespace

bool readInputBounded(int fd, size_t limit, std::chrono::milliseconds timeout, std::string* out) {
  auto state = std::make_shared<ReadState>();
  std::thread([state, fd, limit] {
    std::string data;
    bool ok = true;
    char buf[65536];
    while (data.size() < limit) {
      ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    std::lock_guard<std::mutex> lock(state->mu);
    state->data = std::move(data);
    state->ok = ok;
    state->done = true;
    state->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mu);
  if (!state->cv.wait_for(lock, timeout, [&] { return state->done; })) return false;
  if (!state->ok) return false;
  *out = std::move(state->data);
  return true;
}

bool parseHookInput(std::string_view text, HookInput* out) {
  *out = HookInput{};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  HookInput in;
  struct Member {
    const char* key;
    std::string* field;
  } members[] = {{"session_id", &in.sessionId},
                 {"transcript_path", &in.transcriptPath},
                 {"cwd", &in.cwd},
                 {"hook_event_name", &in.hookEventName}};
  for (const auto& m : members) {
    auto it = j.find(m.key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) return false;
    *m.field = it->get<std::string>();
  }
  *out = std::move(in);
  return true;
}

}  // namespace cli::agent
