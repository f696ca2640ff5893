#pragma once
// One day as a picture: the counted time as blocks on the day's clock,
// coloured by project, with the time an agent was at work and the moments of
// its prompts and edits marked under them. Drawn here as SVG (no script),
// with the hours and the legend in HTML so that they keep their size on a
// phone. A day of 23 or 25 hours is drawn as long as it is.

#include <functional>
#include <string>

#include "server/Report.hpp"

namespace server {

// Where a project's name links to; "" for no link.
using ProjectLink = std::function<std::string(const std::string& project)>;

// `report` covers `day` alone and was built with the timeline.
std::string timeline(const Report& report, const Day& day, const std::string& zone,
                     const ProjectLink& link);

// The colour of the project ranked `rank` by time (0 the most); past the
// palette, one grey for the rest.
const char* projectColour(size_t rank);

}  // namespace server
