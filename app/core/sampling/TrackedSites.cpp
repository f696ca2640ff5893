#include "app/core/sampling/TrackedSites.hpp"

#include <unistd.h>
#include "app/core/account/CurlLibrary.hpp"

#include <memory>
#include <nlohmann/json.hpp>

#include "app/core/Log.hpp"
#include "app/core/sampling/Characters.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

namespace app {
namespace {

constexpr double kCacheSeconds = 30.0;

constexpr std::string_view kBrowserBundleIDs[] = {
    "com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox", "com.brave.Browser",
    "com.microsoft.edgemac", "company.thebrowser.Browser", "com.operasoftware.Opera",
    "org.chromium.Chromium", "com.vivaldi.Vivaldi", "app.zen-browser.zen",
    // The same browsers on Linux, by desktop-entry id as the vendor's .deb or
    // Debian, snap (<snap>_<app>) and flatpak install them. Flatpak's ids of
    // Chrome, Firefox, Brave, Chromium and Vivaldi are the Mac's above.
    "firefox", "firefox-esr", "firefox_firefox", "google-chrome", "google-chrome-beta",
    "google-chrome-unstable", "chromium", "chromium-browser", "chromium_chromium", "brave-browser",
    "brave-browser-beta", "brave_brave", "microsoft-edge", "microsoft-edge-beta",
    "com.microsoft.Edge", "opera", "opera_opera", "com.opera.Opera", "vivaldi-stable",
    "vivaldi_vivaldi-stable", "app.zen_browser.zen", "zen"};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

bool isBrowserBundleID(std::string_view bundleID) {
  for (std::string_view id : kBrowserBundleIDs)
    if (id == bundleID) return true;
  return false;
}

std::optional<std::string> urlHost(const std::string& url) {
  const CurlLibrary* curl = curlLibrary();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> handle(curl->url(), curl->url_cleanup);
  if (!handle) return std::nullopt;
  // Any scheme is a URL; without one there is no host (no guessing).
  if (curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK)
    return std::nullopt;
  char* host = nullptr;
  if (curl->url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
    return std::nullopt;
  std::string result = host;
  curl->free(host);
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<TrackedSite> matchSite(std::string_view title,
                                     const std::vector<TrackedSite>& sites) {
  std::string lowered = lowercased(title);
  for (const TrackedSite& site : sites) {
    if (!site.name.empty() && contains(lowered, lowercased(site.name))) return site;
    if (auto host = urlHost(site.url); host && contains(lowered, lowercased(*host))) return site;
  }
  return std::nullopt;
}

std::optional<TrackedSite> siteDecision(bool isBrowser, std::string_view title,
                                        const std::vector<TrackedSite>& sites) {
  if (!isBrowser || sites.empty()) return std::nullopt;
  auto site = matchSite(title, sites);
  if (!site || site->name.empty()) return std::nullopt;
  return site;
}

std::optional<std::vector<TrackedSite>> parseTrackedSites(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<TrackedSite> sites;
  for (const auto& item : doc) {
    if (!item.is_object()) return std::nullopt;
    auto name = item.find("name");
    auto url = item.find("url");
    if (name == item.end() || url == item.end() || !name->is_string() || !url->is_string())
      return std::nullopt;
    sites.push_back({name->get<std::string>(), url->get<std::string>()});
  }
  return sites;
}

std::vector<TrackedSite> TrackedSites::loadTrackedSites(bool force) {
  double now = clock_.wall();
  // A wall clock set back must not keep a stale list alive for as long as it moved.
  if (!force && cache_ && now >= cacheAt_ && now - cacheAt_ < kCacheSeconds) return *cache_;
  std::vector<TrackedSite> sites;
  std::string text, err;
  if (common::readFile(paths_.trackedSitesPath, &text, &err)) {
    if (auto parsed = parseTrackedSites(text)) sites = std::move(*parsed);
  }
  cache_ = sites;
  cacheAt_ = now;
  return sites;
}

void TrackedSites::setTrackedSites(const std::vector<TrackedSite>& sites) {
  cache_ = sites;
  cacheAt_ = clock_.wall();
  if (sites.empty()) {
    ::unlink(paths_.trackedSitesPath.c_str());
    return;
  }
  nlohmann::json doc = nlohmann::json::array();
  for (const TrackedSite& site : sites) {
    // Text that is not UTF-8 cannot be written as JSON.
    if (!common::isValidUtf8(site.name) || !common::isValidUtf8(site.url)) return;
    doc.push_back({{"name", site.name}, {"url", site.url}});
  }
  std::string err;
  common::makeDirs(paths_.dataDir, 0755, &err);
  if (!common::writeFileAtomic(paths_.trackedSitesPath, doc.dump(), 0600, &err))
    log("tracked sites: could not write " + paths_.trackedSitesPath);
}

}  // namespace app
