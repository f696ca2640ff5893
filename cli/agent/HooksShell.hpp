#pragma once
// The shell prompt hook: shell-hook.sh in the data folder, sourced from the
// user's rc files, runs `vanto-cli beat` for the working directory on every
// prompt of an interactive zsh or bash.

#include <string>
#include <vector>

namespace cli::agent {

inline constexpr const char* kShellMarker = "# vanto.zarn shell hook";

// ~/.zshrc and ~/.bashrc, those that exist, in that order; when neither does,
// ~/.bashrc if $SHELL ends with "/bash", else ~/.zshrc.
std::vector<std::string> rcFiles();

// The script with the CLI's path in place, as a single-quoted shell word.
std::string shellHookText(const std::string& cli);

// The lines appended to an rc file: a line feed, the marker, and a line that
// sources the script when it exists.
std::string shellSourcingBlock(const std::string& scriptPath);

// Writes shell-hook.sh into `dataDir` and appends the sourcing block to each
// rc file that lacks the marker; `*changed` lists those rc files.
bool InstallShellHook(const std::string& cli, const std::string& dataDir,
                      std::vector<std::string>* changed, std::string* err);
// Drops the marker and the line after it from each rc file, then deletes
// shell-hook.sh. The blank line written before the marker stays.
bool UninstallShellHook(const std::string& dataDir, std::string* err);
bool ShellHookInstalled();
// The CLI shell-hook.sh in `dataDir` runs, as it names it, when that is not
// `cli`; "" when it runs `cli` or is not there.
std::string ShellHookOtherCLI(const std::string& cli, const std::string& dataDir);

}  // namespace cli::agent
