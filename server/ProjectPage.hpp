#pragma once
// One project's page: its time per day over a range, per branch, per
// application and tool, and what the agents did for it (prompts, files). Every
// project name on the other views links here, over the same days.

#include <string>

#include "server/Dashboard.hpp"

namespace server {

// `report` is the whole report of the page's days; the page takes its project's part.
std::string projectBody(const Report& report, const PageContext& page);

}  // namespace server
