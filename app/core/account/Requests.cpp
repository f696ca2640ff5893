#include "app/core/account/Requests.hpp"

#include <openssl/evp.h>
#include <unistd.h>
#include "app/core/account/CurlLibrary.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#include "app/core/Log.hpp"
#include "app/core/Settings.hpp"
#include "app/core/account/Keys.hpp"
#include "app/core/life/LocalServer.hpp"
#include "common/Files.hpp"
#include "common/Text.hpp"

#ifndef VANTO_SERVER_URL
#define VANTO_SERVER_URL ""
#endif

namespace app {
namespace {

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// The zone name inside a path such as /usr/share/zoneinfo/Europe/Berlin.
std::optional<std::string> zoneFromPath(std::string_view path) {
  constexpr std::string_view marker = "zoneinfo/";
  auto at = path.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view zone = path.substr(at + marker.size());
  // zoneinfo/posix/X and zoneinfo/right/X are the same zones under other roots.
  for (std::string_view prefix : {"posix/", "right/"})
    if (common::startsWith(zone, prefix)) zone.remove_prefix(prefix.size());
  if (zone.empty()) return std::nullopt;
  return std::string(zone);
}

}  // namespace

std::string serverBaseURL(const SettingsStore& settings, std::string_view buildDefault,
                          const AppPaths* paths) {
  std::string base;
  if (auto user = settings::text(settings, settings::kServerURL)) {
    base = *user;
  } else if (const char* env = std::getenv("ZARN_VANTO_SERVER");
             env && !common::trimSpace(env).empty()) {
    base = common::trimSpace(env);
  } else if (std::string file, err;
             paths && common::readFile(common::joinPath(paths->dataDir, "server"), &file, &err) &&
             !common::trimSpace(file).empty()) {
    base = common::trimSpace(file);
  } else if (!buildDefault.empty()) {
    base = buildDefault;
  } else {
    base = localServerURL();
  }
  return std::string(common::trimChars(base, "/"));
}

std::string serverBaseURL(const SettingsStore& settings) {
  return serverBaseURL(settings, VANTO_SERVER_URL, nullptr);
}

std::string serverBaseURL(const SettingsStore& settings, const AppPaths& paths) {
  return serverBaseURL(settings, VANTO_SERVER_URL, &paths);
}

void storeServerURL(SettingsStore& settings, const AppPaths& paths, std::string_view url) {
  std::string file = common::joinPath(paths.dataDir, "server");
  std::string base(common::trimChars(url, "/"));
  if (base.empty()) {
    settings.remove(settings::kServerURL);
  } else {
    settings.setValue(settings::kServerURL, std::string(url));
  }
  std::string err;
  if (base.empty() || base == localServerURL()) {
    if (common::pathExists(file) && ::unlink(file.c_str()) != 0)
      log("server file not removed: " + common::errnoText(errno));
    return;
  }
  common::makeDirs(paths.dataDir, 0700, &err);
  if (!common::writeFileAtomic(file, base + "\n", 0600, &err))
    log("server file not written: " + err);
}

std::optional<std::string> requestURL(std::string_view base, std::string_view path) {
  std::string url = std::string(base) + std::string(path);
  const CurlLibrary* curl = curlLibrary();
  if (!curl) return std::nullopt;
  std::unique_ptr<CURLU, decltype(curl->url_cleanup)> parsed(curl->url(), curl->url_cleanup);
  if (!parsed || curl->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* scheme = nullptr;
  if (curl->url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  std::string s = scheme;
  curl->free(scheme);
  if (s != "http" && s != "https") return std::nullopt;
  return url;
}

const char* platformName() {
#ifdef __APPLE__
  return "macos";
#else
  return "linux";
#endif
}

HttpHeaders requestHeaders(const Identity& identity) {
  return {
      {"Content-Type", "application/json"},
      {"Authorization", "Basic " + base64(identity.key)},
      {"X-Device-Id", identity.deviceID},
      {"X-Machine-Name", identity.machineName},
      {"X-Platform", platformName()},
      {"X-App-Version", identity.version},
      {"User-Agent", "vanto.zarn/" + identity.version},
  };
}

std::string systemTimeZone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view v = tz;
    if (v.front() == ':') v.remove_prefix(1);  // ":Europe/Berlin" is the same as "Europe/Berlin"
    if (!v.empty() && v.front() == '/') {
      if (auto zone = zoneFromPath(v)) return *zone;
    } else if (!v.empty()) {
      return std::string(v);
    }
  }
  char target[PATH_MAX];
  ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0) {
    if (auto zone = zoneFromPath(std::string_view(target, static_cast<size_t>(n)))) return *zone;
  }
  std::string text, err;
  if (common::readFile("/etc/timezone", &text, &err)) {
    std::string_view zone = common::trimSpace(text);
    if (!zone.empty()) return std::string(zone);
  }
  return "UTC";
}

std::string timeZoneParameter(std::string_view zone) {
  if (!common::isValidUtf8(zone)) return "UTC";
  // The characters a URL query may hold as they are.
  constexpr std::string_view allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$&'()*+,;=:@/?";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : zone) {
    if (allowed.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

nlohmann::json heartbeatObject(const HeartbeatFields& r) {
  return {
      {"id", r.id},
      {"time", static_cast<double>(r.ts)},
      {"duration_ms", r.durationMS},
      {"counted", r.counted},
      {"agent_active", r.agentActive},
      {"entity", r.app},
      {"type", "app"},
      {"app_id", r.appID},
      {"title", r.title},
      {"site", r.site},
      {"site_url", r.siteURL},
      {"tool", r.tool},
      {"project", r.project},
      {"repo", r.repo},
      {"branch", r.branch},
  };
}

std::optional<HttpRequest> RequestBuilder::build(std::string method, std::string_view path,
                                                 std::string body) const {
  auto url = requestURL(serverBaseURL(settings_, paths_), path);
  if (!url) return std::nullopt;
  Identity identity{readKey(paths_), deviceID(paths_), platform_.hostName(), appVersion()};
  return HttpRequest{std::move(method), std::move(*url), requestHeaders(identity), std::move(body)};
}

}  // namespace app
