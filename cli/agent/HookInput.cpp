#include "cli/agent/HookInput.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <nlohmann/json.hpp>

namespace cli::agent {

// Waits for input with poll() rather than on a reader thread: a hook that is
// rate-limited runs in about the time of starting a process, and a thread
// (its stack, its wake-up on another core) was a large part of that.
bool readInputBounded(int fd, size_t limit, std::chrono::milliseconds timeout, std::string* out) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::string data;
  char buf[65536];
  while (data.size() < limit) {
    // Rounded up, so that the wait never ends before the deadline.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (p.revents & POLLNVAL)) return false;
    if (ready == 0) return false;  // nothing came in time
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return false;
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  *out = std::move(data);
  return true;
}

std::string readHookText(std::istream& in) {
  std::string text;
  bool ok;
  if (&in == &std::cin) {
    ok = readInputBounded(STDIN_FILENO, kHookInputLimit, kHookInputWait, &text);
  } else {
    text.resize(kHookInputLimit);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    ok = !in.bad();
  }
  if (!ok) text.clear();
  return text;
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
                 {"hook_event_name", &in.hookEventName},
                 {"agent_transcript_path", &in.agentTranscriptPath}};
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
