#pragma once
// Web sites that count as work. When a browser is in front and its title names
// one of these sites, the sample records the site instead of the page title.
// The list lives in tracked-sites.json in the data directory (a JSON array of
// {"name", "url"}; an empty list is the absence of the file) and is cached for
// 30 seconds during sampling.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/Clock.hpp"
#include "app/core/Paths.hpp"

namespace app {

struct TrackedSite {
  std::string name;  // shown instead of the page title, e.g. "GitHub"
  std::string url;   // as the user typed it, e.g. "https://example.com"
  bool operator==(const TrackedSite&) const = default;
};

// The identifiers of the applications treated as browsers (exact match).
bool isBrowserBundleID(std::string_view bundleID);

// The host of `url` when it parses as a URL with a scheme and a non-empty
// host ("https://docs.example.com/guide" gives "docs.example.com"); a text
// without a scheme, such as "example.com", has none.
std::optional<std::string> urlHost(const std::string& url);

// The first site, in list order, whose name (or, failing that, its URL's host)
// occurs in the title, compared case-insensitively.
std::optional<TrackedSite> matchSite(std::string_view title, const std::vector<TrackedSite>& sites);

// The site a browser sample is recorded as: none unless `isBrowser`, sites are
// configured, and the matching site has a name.
std::optional<TrackedSite> siteDecision(bool isBrowser, std::string_view title,
                                        const std::vector<TrackedSite>& sites);

// The sites in the text of a tracked sites file. Anything but an array of
// objects that each carry string "name" and "url" gives none: a partly broken
// file tracks no site at all rather than a guess.
std::optional<std::vector<TrackedSite>> parseTrackedSites(std::string_view text);

class TrackedSites {
 public:
  TrackedSites(const AppPaths& paths, Clock& clock) : paths_(paths), clock_(clock) {}

  // The list from the file, or from the cache when `force` is false and the
  // cache is less than 30 seconds old. A missing or broken file is an empty list.
  std::vector<TrackedSite> loadTrackedSites(bool force);

  // Replaces cache and file (mode 0600); an empty list removes the file. A
  // failed write is logged as "tracked sites: could not write PATH".
  void setTrackedSites(const std::vector<TrackedSite>& sites);

 private:
  const AppPaths& paths_;
  Clock& clock_;
  std::optional<std::vector<TrackedSite>> cache_;
  double cacheAt_ = -1e18;  // wall clock; the distant past at start
};

}  // namespace app
