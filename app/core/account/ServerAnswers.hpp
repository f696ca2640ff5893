#pragma once
// What the app takes from the bodies the account server, the dashboard and
// GitHub send back. Each body is outside input: whatever it holds, a reader
// returns what it could find and nothing else, and never throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The answer to an upload: the counts, and each refused row with the server's
// reason (a reason that is not text is kept as its JSON).
struct UploadAnswer {
  struct Refusal {
    int64_t id = 0;
    std::string reason;
  };
  int64_t accepted = 0;
  int64_t duplicates = 0;
  std::vector<Refusal> rejected;
};
UploadAnswer readUploadAnswer(std::string_view body);

// data.email of the current-user answer; empty when absent.
std::string readAccountEmail(std::string_view body);

// The "error" text of a refused profile name.
std::optional<std::string> readNameError(std::string_view body);

// data.grand_total and data.all of today's totals: the texts as the server
// formats them, and their total_seconds where the server sends them.
struct TodayTotals {
  std::optional<std::string> projects;
  std::optional<std::string> all;
  std::optional<int64_t> projectSeconds;
  std::optional<int64_t> allSeconds;
};
TodayTotals readTodayTotals(std::string_view body);

// The dashboard's /downloads/latest.json: its version and download path.
struct LatestDownload {
  std::string version;
  std::string url;
};
std::optional<LatestDownload> readLatestDownload(std::string_view body);

// GitHub's latest release: its tag and, when present, its page.
struct GitHubRelease {
  std::string tag;
  std::optional<std::string> page;
};
std::optional<GitHubRelease> readGitHubRelease(std::string_view body);

}  // namespace app
