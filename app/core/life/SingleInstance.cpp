#include "app/core/life/SingleInstance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "app/core/Log.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

// A signed 32-bit decimal: an optional sign, then digits only.
int32_t parsePid(std::string_view text) {
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) return -1;
  }
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  return value;
}

}  // namespace

std::optional<int32_t> acquireSingleInstanceLock(const AppPaths& paths) {
  std::string err;
  common::makeDirs(paths.dataDir, 0755, &err);
  int fd = ::open(paths.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    log("cannot open " + paths.lockPath + ": " + common::errnoText(errno));
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    std::string content = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] auto n = ::pwrite(fd, content.data(), content.size(), 0);
    }
    // Kept open on purpose: the lock must last exactly as long as the process.
    return std::nullopt;
  }
  char buf[31];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  if (n <= 0) return -1;
  std::string_view text(buf, static_cast<size_t>(n));
  text = text.substr(0, text.find('\0'));
  return parsePid(common::trimSpace(text));
}

std::string refusalMessage(int32_t pid) {
  return "another instance is running (pid " + std::to_string(pid) + "); quitting";
}

std::string forwardSocketPath(const AppPaths& paths) {
  return common::joinPath(paths.dataDir, "vanto.sock");
}

std::string encodeForwardedArguments(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    out += a;
    out += '\0';
  }
  return out;
}

std::vector<std::string> decodeForwardedArguments(std::string_view message) {
  std::vector<std::string> out;
  message = message.substr(0, kMaxForwardMessage);
  for (size_t end = message.find('\0'); end != std::string_view::npos; end = message.find('\0')) {
    out.emplace_back(message.substr(0, end));
    message.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace app
