#pragma once
// The tracked sites window's state and texts: the sites with a remove button
// each, the name and address fields of a new site, the message line and the
// count line. Every change is written at once, so the sampling loop sees it
// at its next sample.

#include <functional>
#include <string>
#include <vector>

#include "app/core/sampling/TrackedSites.hpp"
#include "app/core/windows/StateLine.hpp"

namespace app {

class TrackedSitesList {
 public:
  // `focusName` gives the keyboard focus to the name field after an add.
  TrackedSitesList(TrackedSites& sites, std::function<void()> focusName = nullptr)
      : trackedSites_(sites), focusName_(std::move(focusName)) {}

  void setFocusName(std::function<void()> focusName) { focusName_ = std::move(focusName); }

  // Reads the list fresh from its file and empties the message line.
  void show();

  const std::vector<TrackedSite>& sites() const { return sites_; }
  const std::string& nameText() const { return name_; }
  const std::string& urlText() const { return url_; }
  void nameEdited(const std::string& text) { name_ = text; }
  void urlEdited(const std::string& text) { url_ = text; }
  const StateLine& message() const { return message_; }
  // "0 sites", "1 site", "3 sites".
  std::string countLine() const;

  void addSite();
  void removeSiteRow(size_t row);

 private:
  TrackedSites& trackedSites_;
  std::function<void()> focusName_;
  std::vector<TrackedSite> sites_;
  std::string name_, url_;
  StateLine message_;
};

}  // namespace app
