#include "server/LocalSecret.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/Files.hpp"
#include "server/Secrets.hpp"

namespace server {
namespace {

constexpr size_t kSecretSize = 64;

// The file's content when it is one we may trust: a plain file, not a link,
// of this user, readable by nobody else. "" with `why` otherwise; false only
// when it exists and cannot be read at all.
bool readTrusted(const std::string& path, std::string* text, std::string* why, std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (errno == ELOOP) {
      *why = "it is a symbolic link";
      return true;
    }
    *err = "open " + path + ": " + common::errnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "it is not a plain file";
  } else if (st.st_uid != ::geteuid()) {
    *why = "it belongs to another user";
  } else if (st.st_mode & 077) {
    *why = "others may read it";
  } else {
    char buf[kSecretSize + 2];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      *err = "read " + path + ": " + common::errnoText(errno);
      ::close(fd);
      return false;
    }
    text->assign(buf, static_cast<size_t>(n));
    if (parseLocalSecret(*text).empty()) *why = "it does not hold a secret";
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string parseLocalSecret(const std::string& text) {
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  if (s.size() != kSecretSize) return "";
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return "";
  return s;
}

bool ensureLocalSecret(const std::string& dataDir, LocalSecret* out, std::string* err) {
  const std::string path = common::joinPath(dataDir, kLocalSecretFile);
  std::string text, why;
  if (!readTrusted(path, &text, &why, err)) return false;
  if (why.empty() && !text.empty()) {
    out->value = parseLocalSecret(text);
    out->replaced.clear();
    return true;
  }
  // A link is replaced by a file of our own, never followed: rename swaps the
  // directory entry whatever it pointed to.
  std::string secret = randomToken(kSecretSize / 2);
  if (!common::writeFileAtomic(path, secret, 0600, err)) return false;
  out->value = secret;
  out->replaced = why;
  return true;
}

}  // namespace server
