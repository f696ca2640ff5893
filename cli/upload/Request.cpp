#include "cli/upload/Request.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>

#include "common/Text.hpp"

namespace cli::upload {
namespace {

bool validHeaderValue(const std::string& v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// Accepts `url` only as an absolute http or https URL.
bool checkURL(const std::string& url, std::string* err) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    *err = "invalid server URL \"" + url + "\": " + curl_url_strerror(rc);
    return false;
  }
  auto part = [&](CURLUPart which) {
    char* text = nullptr;
    curl_url_get(u.get(), which, &text, 0);
    std::string s = text ? text : "";
    curl_free(text);
    return s;
  };
  std::string scheme = part(CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    *err = "unsupported protocol scheme \"" + scheme + "\" in server URL \"" + url + "\"";
    return false;
  }
  // curl reads "http:/x" as the host x; we want the authority written out.
  if (url.compare(scheme.size(), 3, "://") != 0 || part(CURLUPART_HOST).empty()) {
    *err = "no host in server URL \"" + url + "\"";
    return false;
  }
  return true;
}

}  // namespace

std::string basicAuthorization(const std::string& key) {
  std::string out(4 * ((key.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(key.data()),
                          static_cast<int>(key.size()));
  out.resize(static_cast<size_t>(n));
  return "Basic " + out;
}

bool buildRequest(const Config& cfg, const std::string& method, const std::string& path,
                  std::string body, Request* out, std::string* err) {
  std::string base(cfg.ServerURL);
  while (!base.empty() && base.back() == '/') base.pop_back();
  Request r;
  r.method = method;
  r.url = base + path;
  if (!checkURL(r.url, err)) return false;
  r.headers = {
      {"Content-Type", "application/json"},
      {"Authorization", basicAuthorization(cfg.Key)},
      {"X-Device-Id", cfg.DeviceID},
      {"X-Machine-Name", cfg.MachineName},
      {"X-Platform", cfg.Platform},
      {"X-App-Version", cfg.AppVersion},
      {"User-Agent", "vanto.zarn/" + cfg.AppVersion},
  };
  for (const auto& [name, value] : r.headers) {
    if (!validHeaderValue(value)) {
      *err = "invalid header field value for \"" + name + "\"";
      return false;
    }
  }
  r.body = std::move(body);
  *out = std::move(r);
  return true;
}

}  // namespace cli::upload
