#pragma once
// The schema as numbered steps, written once for every database: the few
// words that differ between SQLite and PostgreSQL are placeholders filled in
// per dialect. A step never changes once released; a new one is appended.

#include <string>
#include <vector>

namespace server {

enum class Dialect { sqlite, postgresql };

// The steps in order, ready to run in `dialect`; step i brings the schema to
// version i + 1.
std::vector<std::string> migrations(Dialect dialect);

}  // namespace server
