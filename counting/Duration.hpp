#pragma once
// The duration text every program shows for counted time: the tray's title,
// the CLI's `today`, the dashboard and the server's API.

#include <cstdint>
#include <string>

namespace counting {

// Hours and minutes once there is an hour, minutes once there is a minute,
// seconds only below that: "0 secs", "1 sec", "2 mins", "1 hr 0 mins",
// "2 hrs 1 min".
std::string durationText(int64_t secs);

}  // namespace counting
