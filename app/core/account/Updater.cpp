#include "app/core/account/Updater.hpp"

#include <charconv>
#include <cstdint>
#include <vector>

#include "app/core/Settings.hpp"
#include "app/core/account/Requests.hpp"
#include "app/core/account/ServerAnswers.hpp"

#ifndef VANTO_RELEASES_REPO
#define VANTO_RELEASES_REPO ""
#endif

namespace app {
namespace {

constexpr std::chrono::seconds kServerTimeout{8};
constexpr std::chrono::seconds kGitHubTimeout{15};

// A whole decimal with an optional sign; anything else (and overflow) is 0.
int64_t versionNumber(std::string_view piece) {
  if (!piece.empty() && piece[0] == '+') {
    piece.remove_prefix(1);
    if (!piece.empty() && piece[0] == '-') return 0;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size()) return 0;
  return v;
}

std::vector<int64_t> versionNumbers(std::string_view text) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) dot = text.size();
    if (dot > start) out.push_back(versionNumber(text.substr(start, dot - start)));
    start = dot + 1;
  }
  return out;
}

std::string trimSlashes(std::string s) {
  size_t b = s.find_first_not_of('/');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of('/') - b + 1);
}

}  // namespace

bool isNewer(std::string_view candidate, std::string_view current) {
  std::vector<int64_t> a = versionNumbers(candidate), b = versionNumbers(current);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string releasesRepo() {
  return VANTO_RELEASES_REPO;
}

Updater::Updater(HttpClient& http, Shell& shell, const SettingsStore& settings, std::string version,
                 std::string releasesRepo, std::string githubAPI)
    : http_(http),
      shell_(shell),
      settings_(settings),
      version_(std::move(version)),
      repo_(std::move(releasesRepo)),
      githubAPI_(std::move(githubAPI)) {}

void Updater::check() {
  // The account server the app uploads to serves the document; the dashboard
  // may live elsewhere (or be the server's /dashboard page).
  std::string base = trimSlashes(serverBaseURL(settings_));
  auto url = requestURL(base, "/downloads/latest.json");
  if (!url) return serverFailed("The server address " + base + " is not a web address.");
  HttpRequest request{"GET", *url, {}, {}, kServerTimeout};
  http_.send(std::move(request), [this, base](HttpResponse r) {
    if (r.transportError)
      return serverFailed("Could not reach the server at " + base + ": " + r.error);
    if (r.status != 200)
      return serverFailed("The server at " + base + " answered with status " +
                          std::to_string(r.status) + ".");
    auto latest = readLatestDownload(r.body);
    if (!latest) return serverFailed("The server at " + base + " sent no version document.");
    // Only web pages are opened: the document comes from the network.
    present(latest->version, requestURL(base, latest->url));
  });
}

void Updater::serverFailed(const std::string& what) {
  // A build that names its release repository asks GitHub next, and the
  // user hears GitHub's answer; any other build says what the server did.
  if (!repo_.empty()) return checkGitHub();
  message("Could not check for updates", what);
}

void Updater::checkGitHub() {
  if (repo_.empty())
    return message("Could not check for updates", "This build names no release repository to ask.");
  HttpRequest request{
      "GET",
      githubAPI_ + "/repos/" + repo_ + "/releases/latest",
      {{"Accept", "application/vnd.github+json"}, {"User-Agent", "vanto.zarn/" + version_}},
      {},
      kGitHubTimeout};
  http_.send(std::move(request), [this](HttpResponse r) {
    if (r.transportError) return message("Could not check for updates", r.error);
    if (r.status == 404)
      return message(
          "No releases published yet",
          "You are running " + version_ + ". There is no release on GitHub to compare against.");
    if (r.status == 200) {
      if (auto release = readGitHubRelease(r.body)) {
        const std::string& tag = release->tag;
        std::string latest = !tag.empty() && tag[0] == 'v' ? tag.substr(1) : tag;
        if (!isNewer(latest, version_)) return upToDateAlert();
        // Opened only when it is a web page: the document comes from the network.
        return availableAlert(latest, [this, page = release->page] {
          if (page && requestURL(*page, "")) shell_.openURL(*page);
        });
      }
    }
    message("Could not check for updates",
            "GitHub answered with status " + std::to_string(r.status) + ".");
  });
}

void Updater::present(const std::string& latest, const std::optional<std::string>& page) {
  if (!isNewer(latest, version_)) return upToDateAlert();
  availableAlert(latest, [this, page] {
    if (page) shell_.openURL(*page);
  });
}

void Updater::availableAlert(const std::string& latest, std::function<void()> download) {
  shell_.showAlert({"vanto.zarn " + latest + " is available",
                    "You are running " + version_ + ".",
                    {"Download", "Later"}},
                   [download](int chosen) {
                     if (chosen == 0) download();
                   });
}

void Updater::upToDateAlert() {
  message("You're up to date", "vanto.zarn " + version_ + " is the latest version.");
}

void Updater::message(const std::string& message, const std::string& text) {
  shell_.showAlert({message, text, {"OK"}}, [](int) {});
}

}  // namespace app
