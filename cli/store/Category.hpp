#pragma once
// What kind of activity a span is, from its app and tool: only some kinds
// inherit a project, and browsing never counts as work.

#include <string>

#include "cli/store/Spans.hpp"

namespace cli::store {

// "web work", "browsing", "ai coding", "coding", "communicating", "designing",
// or "" when none fits; the first rule that matches wins.
std::string Category(const Span& span);

}  // namespace cli::store
