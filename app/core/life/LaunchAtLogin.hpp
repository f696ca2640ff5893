#pragma once
// Starting the app when the user logs in, through an XDG autostart entry.
// The setup wizard asks (on by default) and registers the running program
// when it finishes; after that only the user's switch in the settings window
// changes it, so an entry the user removed is never brought back. The approval prompt exists for
// systems that ask the user to approve login items; an autostart entry never needs approval.

#include <string>

#include "app/core/SettingsStore.hpp"
#include "app/core/Shell.hpp"

namespace app {

// The numbers are what the log shows.
// `other` is a state the desktop reports that the app does not know.
enum class LoginItemStatus {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
  other = 4,
};

// $XDG_CONFIG_HOME/autostart/vanto.zarn.desktop, with ~/.config when the
// variable is unset, empty or not absolute.
std::string autostartEntryPath(const char* xdgConfigHome, const std::string& home);

// The login item of the running app, as the desktop keeps it.
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual LoginItemStatus status() const = 0;
  // False with `err` when the desktop refused.
  virtual bool registerItem(std::string* err) = 0;
  virtual bool unregisterItem(std::string* err) = 0;
  // The item exists but starts another program than the running one.
  virtual bool namesOtherProgram() const { return false; }
};

// An XDG autostart entry that starts the running executable.
class XdgAutostart : public LoginItem {
 public:
  XdgAutostart(std::string entryPath, std::string exePath)
      : entryPath_(std::move(entryPath)), exePath_(std::move(exePath)) {}

  // Enabled when the entry exists and is not Hidden=true; otherwise not registered.
  LoginItemStatus status() const override;
  // Writes the entry atomically.
  bool registerItem(std::string* err) override;
  // Removes the entry; a missing one counts as removed.
  bool unregisterItem(std::string* err) override;
  // The entry's Exec is not the running executable.
  bool namesOtherProgram() const override;

  const std::string& entryPath() const { return entryPath_; }

 private:
  std::string entryPath_;
  std::string exePath_;
};

// The entry's text, with `exePath` quoted as desktop entries require.
std::string autostartEntry(const std::string& exePath);

// At launch, with prompt = onboarded: once the setup is done, registers the
// app once per user (users who finished the setup before the wizard asked)
// and points an entry of ours that starts another program at the running
// one. Before the setup is done it does nothing: the wizard asks.
void enableLaunchAtLoginIfNeeded(bool prompt, SettingsStore& settings, LoginItem& item,
                                 Shell& shell);
// The choice on the setup wizard's last step, applied when it finishes: on
// registers the running program (or points our entry at it), off removes our
// entry. Either way the automatic registration counts as done.
void applyLaunchAtLoginChoice(bool on, SettingsStore& settings, LoginItem& item, Shell& shell);

// The settings window's switch: registers or removes the item; after success
// the automatic registration counts as done (it never overrides the user) and
// a later need for approval may prompt again. False with `err` on failure.
bool switchLaunchAtLogin(bool on, SettingsStore& settings, LoginItem& item, std::string* err);

// Asks the user to approve the login item, once unless `force`.
void promptForLoginItemApproval(bool force, SettingsStore& settings, Shell& shell);

}  // namespace app
