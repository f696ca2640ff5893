#include "cli/agent/HooksShell.hpp"

#include <unistd.h>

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

}  // namespace

std::vector<std::string> rcFiles() {
  std::string home = common::homeDirectory();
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
  if (!common::writeFileAtomic(script, shellHookText(cli), 0644, err)) return false;
  std::string block = shellSourcingBlock(script);
  for (const auto& rc : rcFiles()) {
    std::string text;
    // A missing file reads as empty; one that exists but cannot be read is
    // never replaced by the block alone.
    if (!common::readFile(rc, &text, err) && common::pathExists(rc)) return false;
    if (text.find(kShellMarker) != std::string::npos) continue;
    std::string dir = std::filesystem::path(rc).parent_path().string();
    if (!dir.empty() && !common::makeDirs(dir, 0755, err)) return false;
    std::string add = (!text.empty() && text.back() != '\n') ? "\n" + block : block;
    // The whole file is replaced at once: a kill half-way through never leaves
    // a cut line in the user's shell start-up.
    if (!common::replaceFile(rc, text + add, 0644, err)) return false;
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
    if (!common::replaceFile(rc, out, 0644, err)) return false;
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

std::string ShellHookOtherCLI(const std::string& cli, const std::string& dataDir) {
  std::string text;
  if (!common::readFile(common::joinPath(dataDir, "shell-hook.sh"), &text, nullptr)) return "";
  std::string named = placeholderValue(text, kShellHookTemplate, kPathPlaceholder);
  return named == shellSingleQuotedContent(cli) ? "" : named;
}

}  // namespace cli::agent
