#pragma once
// The local socket through which a refused second copy hands its arguments
// to the running one (see SingleInstance.hpp for the message). The running
// copy listens in the data directory; the shell watches fd() on its event
// loop and calls acceptOne() when it is readable. Only processes of the same
// user are heard: the socket file is owner-only and each peer's uid is checked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

class ForwardListener {
 public:
  ForwardListener() = default;
  ~ForwardListener();  // closes the socket and removes its file
  ForwardListener(const ForwardListener&) = delete;
  ForwardListener& operator=(const ForwardListener&) = delete;

  // Listens at `path`, replacing a file left there by an ended copy (only the
  // holder of the single-instance lock listens). False with `err` on failure.
  bool listen(const std::string& path, std::string* err);
  // The listening descriptor (non-blocking), or -1.
  int fd() const { return fd_; }
  // Takes one waiting connection and reads its message, waiting at most
  // 500 ms for the sender to finish. None when no connection was waiting, or
  // the peer is another user or did not finish in time.
  std::optional<std::vector<std::string>> acceptOne();

 private:
  int fd_ = -1;
  std::string path_;
};

// The refused copy's side: sends `args` to the running copy at `path`. False
// with `err` when nobody listens there or the message could not be sent.
bool forwardArguments(const std::string& path, const std::vector<std::string>& args,
                      std::string* err);

// What a refused copy does before it ends with status 0: logs the refusal
// naming the running copy's `pid` and hands `args` over to that copy. False
// (after logging why) when they could not be delivered.
bool handOverToRunningCopy(const std::string& socketPath, int32_t pid,
                           const std::vector<std::string>& args);

}  // namespace app
