#include "app/core/windows/TrackedSitesList.hpp"

#include "app/core/sampling/Characters.hpp"

namespace app {

void TrackedSitesList::show() {
  sites_ = trackedSites_.loadTrackedSites(true);
  message_ = {};
}

std::string TrackedSitesList::countLine() const {
  return std::to_string(sites_.size()) + " site" + (sites_.size() == 1 ? "" : "s");
}

bool TrackedSitesList::addSite() {
  std::string name(trimWhitespaceAndNewlines(name_)), url(trimWhitespaceAndNewlines(url_));
  if (name.empty() || url.empty()) {
    message_ = {"A site needs both a name and a URL.", Tone::red};
    return false;
  }
  sites_.push_back({name, url});
  if (saving_ == Saving::atOnce) save();
  name_.clear();
  url_.clear();
  message_ = {};
  if (focusName_) focusName_();
  return true;
}

void TrackedSitesList::removeSiteRow(size_t row) {
  if (row >= sites_.size()) return;
  sites_.erase(sites_.begin() + row);
  message_ = {};
  if (saving_ == Saving::atOnce) save();
}

void TrackedSitesList::save() {
  trackedSites_.setTrackedSites(sites_);
}

}  // namespace app
