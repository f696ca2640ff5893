#include "cli/agent/HooksShell.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "cli/agent/Embedded.hpp"
#include "cli/agent/Quote.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace cli::agent {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool appendTo(const std::string& path, const std::string& text, std::string* err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (err) *err = "open " + path + ": " + common::errnoText(errno);
    return false;
  }
  // Write errors after opening are not reported: the rc file is the user's,
  // and a half-added block is removed by uninstall like a whole one.
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace

std::vector<std::string> rcFiles() {
  std::string home = env("HOME");
  std::vector<std::string> out;
  for (const char* name : {".zshrc", ".bashrc"}) {
    std::string p = common::joinPath(home, name);
    if (common::pathExists(p)) out.push_back(p);
  }
  if (out.empty())
    out.push_back(
        common::joinPath(home, common::endsWith(env("SHELL"), "/bash") ? ".bashrc" : ".zshrc"));
  return out;
}

std::string shellHookText(const std::string& cli) {
  return replaceAll(kShellHookTemplate, kPathPlaceholder, shellSingleQuotedContent(cli));
}

std::string shellSourcingBlock(const std::string& scriptPath) {
  std::string q = shellDoubleQuoted(scriptPath);
  return "\n" + std::string(kShellMarker) + "\n[ -f " + q + " ] && . " + q + "\n";
}

bool InstallShellHook(const std::string& cli, const std::string& dataDir,
                      std::vector<std::string>* changed, std::string* err) {
  changed->clear();
  if (!common::makeDirs(dataDir, 0755, err)) return false;
  std::string script = common::joinPath(dataDir, "shell-hook.sh");
  if (!common::writeFile(script, shellHookText(cli), 0644, err)) return false;
  std::string block = shellSourcingBlock(script);
  for (const auto& rc : rcFiles()) {
    std::string text;
    common::readFile(rc, &text, nullptr);  // a missing file reads as empty
    if (text.find(kShellMarker) != std::string::npos) continue;
    std::string dir = std::filesystem::path(rc).parent_path().string();
    if (!dir.empty() && !common::makeDirs(dir, 0755, err)) return false;
    std::string add = (!text.empty() && text.back() != '\n') ? "\n" + block : block;
    if (!appendTo(rc, add, err)) return false;
    changed->push_back(rc);
  }
  return true;
}

bool UninstallShellHook(const std::string& dataDir, std::string* err) {
  for (const auto& rc : rcFiles()) {
    std::string text;
    if (!common::readFile(rc, &text, nullptr)) continue;
    std::vector<std::string> lines = common::split(text, '\n');
    std::string out;
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == kShellMarker) {
        ++i;  // and the line that sources the script
        continue;
      }
      if (!first) out += '\n';
      out += lines[i];
      first = false;
    }
    if (!common::writeFile(rc, out, 0644, err)) return false;
  }
  ::unlink(common::joinPath(dataDir, "shell-hook.sh").c_str());
  return true;
}

bool ShellHookInstalled() {
  for (const auto& rc : rcFiles()) {
    std::string text;
    if (common::readFile(rc, &text, nullptr) && text.find(kShellMarker) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace cli::agent
