#pragma once
// One sample of the front window: which application is in front, its window
// title (recalled for a minute when it cannot be read), idle time, the tool and
// project at work, whether an agent is visibly working, and whether the moment
// counts as work time. The caches here live for the process: one Sensing
// object, created by the shell and handed to the sampling loop.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/Clock.hpp"
#include "app/core/sampling/ProjectIdentity.hpp"
#include "app/core/sampling/Titles.hpp"
#include "app/platform/Platform.hpp"

namespace app {

// The front application as the sampling loop uses it.
struct FrontApp {
  std::optional<std::string> name;  // display name; never empty when present
  std::optional<std::string> id;    // bundle identifier, as given
  int32_t pid = 0;
};

struct FrontState {
  std::string appName;   // display name, "unknown" when the application has none
  std::string appID;     // identifier, "" when it has none
  std::string rawTitle;  // as read or recalled ("" when unknown); a site's name on a tracked site
  std::string title;     // rawTitle without agent status glyphs: what decides a new interval
  std::string site;      // set by the sampling loop on a tracked site
  std::string siteURL;
  int32_t idle = 0;  // whole seconds since the last input
  std::optional<std::string> tool;
  std::optional<std::string> project;  // the directory the tool or terminal works in
  ProjectIdentity ident;
  bool counted = false;      // the moment counts as work time
  bool agentActive = false;  // an agent is visibly working in this window
};

class Sensing {
 public:
  // `home` is the user's home directory, which expands "~" in titles.
  Sensing(Platform& platform, Clock& clock, ProjectCache& projects, ProjectPaths& paths,
          WarnedGlyphs& warned, std::string home)
      : platform_(platform),
        clock_(clock),
        projects_(projects),
        paths_(paths),
        warned_(warned),
        home_(std::move(home)) {}

  // The application in front, or none. Its name falls back to the last
  // component of its bundle location; an empty name is no name.
  std::optional<FrontApp> frontmostApp();

  // The focused window's title of `pid`; none when unreadable or empty.
  std::optional<std::string> windowTitle(int32_t pid);

  // Whole seconds since the last input; 0 for a negative or non-finite reading.
  int32_t idleSeconds();

  // The state of a tracked front application. Updates the title recall, the
  // glyph history and the last moment of activity.
  FrontState readFrontState(const FrontApp& front, const std::vector<ToolCandidate>& candidates);

  // Monotonic seconds of the last sample that showed user or agent activity.
  double lastActivityMono() const { return lastActivityMono_; }

 private:
  struct RecalledTitle {
    std::string text;
    double at;  // monotonic seconds of the read
  };

  Platform& platform_;
  Clock& clock_;
  ProjectCache& projects_;
  ProjectPaths& paths_;
  WarnedGlyphs& warned_;
  const std::string home_;

  // By application display name; one entry per name seen, never pruned.
  std::unordered_map<std::string, RecalledTitle> lastGoodTitle_;
  std::unordered_map<std::string, char32_t> lastGlyph_;
  // Far in the past, so that nothing counts before the first active sample.
  double lastActivityMono_ = -1'000'000'000.0;
};

}  // namespace app
