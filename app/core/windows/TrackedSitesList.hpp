#pragma once
// The tracked sites as a list to edit: the sites with a remove button each,
// the name and address fields of a new site, the message line and the count
// line. The tracked sites window writes every change at once, so the sampling
// loop sees it at its next sample; the setup wizard edits a draft that its
// Next button saves, and that Back and Cancel leave unsaved.

#include <functional>
#include <string>
#include <vector>

#include "app/core/sampling/TrackedSites.hpp"
#include "app/core/windows/StateLine.hpp"

namespace app {

class TrackedSitesList {
 public:
  enum class Saving { atOnce, onSave };
  // `focusName` gives the keyboard focus to the name field after an add.
  TrackedSitesList(TrackedSites& sites, std::function<void()> focusName = nullptr,
                   Saving saving = Saving::atOnce)
      : trackedSites_(sites), focusName_(std::move(focusName)), saving_(saving) {}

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

  // False when the fields do not make a site (the message line says why).
  bool addSite();
  // Also empties the message line: it was about the last add.
  void removeSiteRow(size_t row);
  // Writes the list (what a draft needs; at once the list is always written).
  void save();

 private:
  TrackedSites& trackedSites_;
  std::function<void()> focusName_;
  Saving saving_;
  std::vector<TrackedSite> sites_;
  std::string name_, url_;
  StateLine message_;
};

}  // namespace app
