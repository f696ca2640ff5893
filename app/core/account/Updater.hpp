#pragma once
// "Check for Updates…": asks the account server the app uses for its
// latest-version document and, when that fails and the build names a release
// repository, GitHub's latest release of it, then tells the user in an alert
// what really happened. Nothing is
// downloaded; "Download" only opens the release page. Every check starts from
// scratch; two checks run independently and each shows its own alert.

#include <optional>
#include <string>
#include <string_view>

#include "app/core/SettingsStore.hpp"
#include "app/core/Shell.hpp"
#include "app/core/account/HttpClient.hpp"

namespace app {

// Version order: pieces between dots (empty ones dropped) compared as whole
// decimal numbers from the left, a piece that is no number and a missing
// piece counting as 0. True when `candidate` is greater at the first difference.
bool isNewer(std::string_view candidate, std::string_view current);

// The build's VANTO_RELEASES_REPO (OWNER/REPO), empty unless set.
std::string releasesRepo();

class Updater {
 public:
  static constexpr const char* kGitHubAPI = "https://api.github.com";

  // `releasesRepo` is OWNER/REPO (empty: the GitHub path cannot ask anyone);
  // `githubAPI` is replaced only by tests.
  Updater(HttpClient& http, Shell& shell, const SettingsStore& settings, std::string version,
          std::string releasesRepo, std::string githubAPI = kGitHubAPI);

  void check();
  void checkGitHub();
  // The alert of the server path: up to date, or `latest` is available.
  void present(const std::string& latest, const std::optional<std::string>& page);

 private:
  void availableAlert(const std::string& latest, std::function<void()> download);
  void upToDateAlert();
  void serverFailed(const std::string& what);
  void message(const std::string& message, const std::string& text);

  HttpClient& http_;
  Shell& shell_;
  const SettingsStore& settings_;
  const std::string version_;
  const std::string repo_;
  const std::string githubAPI_;
};

}  // namespace app
