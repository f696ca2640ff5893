#pragma once
// The app's side of the account server's protocol: where the server is, the
// headers every request carries, the time zone parameter and the heartbeat
// object of an upload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/core/Paths.hpp"
#include "app/core/SettingsStore.hpp"
#include "app/core/account/HttpClient.hpp"
#include "app/platform/Platform.hpp"

namespace app {

inline constexpr const char* kUploadPath = "/api/v1/users/current/heartbeats.bulk";
inline constexpr const char* kAccountPath = "/api/v1/users/current";
inline constexpr const char* kProfilePath = "/api/v1/users/current/profile";
inline constexpr const char* kTodayPath = "/api/v1/users/current/statusbar/today?timezone=";

// The app's server, "/" trimmed at both ends. The user's `serverURL` when the
// store holds text (even empty text: what the user set in the app comes
// first); else what vanto-cli would use: ZARN_VANTO_SERVER when not blank,
// then the `server` file in the data directory (with `paths`); else
// `buildDefault` when not empty; else this computer's server
// (localServerURL). Saving a server in the app writes the file too
// (storeServerURL), so both programs follow one setting.
std::string serverBaseURL(const SettingsStore& settings, std::string_view buildDefault,
                          const AppPaths* paths);
// The same with the build's VANTO_SERVER_URL as the default, without and with
// the data directory's `server` file.
std::string serverBaseURL(const SettingsStore& settings);
std::string serverBaseURL(const SettingsStore& settings, const AppPaths& paths);
// Saves the server the user named for both programs: the app's `serverURL`
// and vanto-cli's `server` file in the data directory. Empty text is this
// computer's server: the setting and the file are removed.
void storeServerURL(SettingsStore& settings, const AppPaths& paths, std::string_view url);

// base + path when that is an absolute http or https URL; none otherwise.
std::optional<std::string> requestURL(std::string_view base, std::string_view path);

// "linux" here; the server knows the app's systems by these names.
const char* platformName();

// What identifies this installation on every request.
struct Identity {
  std::string key;  // trimmed content of vanto.key
  std::string deviceID;
  std::string machineName;
  std::string version;
};

// The headers of every request, in the order the server documents them.
HttpHeaders requestHeaders(const Identity& identity);

// The system's time zone name (an IANA name such as "Europe/Berlin"): $TZ,
// else the target of /etc/localtime, else /etc/timezone, else "UTC".
std::string systemTimeZone();
// `zone` percent-encoded for a URL query ("/" stays as it is); "UTC" when the
// name is not UTF-8.
std::string timeZoneParameter(std::string_view zone);

// One heartbeat row as uploaded. NULL texts are empty strings, a NULL
// duration is 0; `project` and `repo` are the stored or derived project.
struct HeartbeatFields {
  int64_t id = 0;
  int64_t ts = 0;
  int64_t durationMS = 0;
  bool counted = false;
  bool agentActive = false;
  std::string app, appID, title, site, siteURL, tool, project, repo, branch;
};

// The fifteen keys of one uploaded row.
nlohmann::json heartbeatObject(const HeartbeatFields& row);

// Builds requests against the configured server with a fresh read of the key,
// the device id and the base URL every time, so a change in the settings
// window is in effect for the very next request.
class RequestBuilder {
 public:
  RequestBuilder(const AppPaths& paths, const SettingsStore& settings, Platform& platform)
      : paths_(paths), settings_(settings), platform_(platform) {}

  // None when the server setting does not form a usable URL.
  std::optional<HttpRequest> build(std::string method, std::string_view path,
                                   std::string body = {}) const;

 private:
  const AppPaths& paths_;
  const SettingsStore& settings_;
  Platform& platform_;
};

}  // namespace app
