#pragma once
// The local database's rows of a run of days, counted as the tray counts
// them and split by day, project, branch, application, tool and agent
// (counting/Attribution), so that `vanto-cli report` says what the tray and
// the dashboard say.

#include <string>
#include <vector>

#include "common/Calendar.hpp"
#include "counting/Attribution.hpp"

namespace cli::store {
class DB;
}

namespace cli::report {

// Rows from 15 minutes before the first day to the end of the last, read in
// one statement; spans stop at `now` (today is not over yet). False with
// `err` when the query fails.
bool readAttributed(store::DB& db, const std::vector<common::LocalDay>& days, double now,
                    counting::Attributed* out, std::string* err);

}  // namespace cli::report
