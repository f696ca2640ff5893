#pragma once
// A vanto-server of the test's own over a fresh data directory, on a free
// port of 127.0.0.1, stopped when the object goes out of scope; and a small
// browser that keeps cookies and fills in the forms' CSRF token, so tests
// walk the pages the way a person does.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "testing/BasicAuth.hpp"
#include "testing/ListeningProgram.hpp"

namespace vanto::testing {

class ServerProcess : public ListeningProgram {
 public:
  // `args` may name a --data of its own (the last one counts, as for the
  // server), to start again on the same files. `program`: another
  // vanto-server binary than this build's, for a benchmark's baseline.
  explicit ServerProcess(std::vector<std::string> args = {}, std::string program = "") {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--data") dataDir_ = args[i + 1];
    if (program.empty()) program = std::string(VANTO_BIN_DIR) + "/vanto-server";
    std::vector<std::string> argv = {program, "--port", "0", "--data", dir() / "data"};
    argv.insert(argv.end(), args.begin(), args.end());
    start("vanto-server", argv);
  }

  std::string dataDir() const { return dataDir_.empty() ? dir() / "data" : dataDir_; }

 private:
  std::string dataDir_;
};

// One heartbeat as the app uploads it: ten minutes in a terminal on `project`.
inline nlohmann::json terminalRow(int64_t id, double time, const std::string& project = "vanto") {
  return {{"id", id},
          {"time", time},
          {"duration_ms", 600000},
          {"counted", true},
          {"agent_active", false},
          {"entity", "Terminal"},
          {"type", "app"},
          {"app_id", "term"},
          {"title", "~/src"},
          {"site", ""},
          {"site_url", ""},
          {"tool", ""},
          {"project", project},
          {"repo", ""},
          {"branch", "main"}};
}

class Browser {
 public:
  using Form = std::vector<std::pair<std::string, std::string>>;

  explicit Browser(int port) : client_("127.0.0.1", port) {}
  // For pages that may take longer than httplib's 5 seconds.
  void setReadTimeout(int seconds) { client_.set_read_timeout(seconds, 0); }

  httplib::Result get(const std::string& path) {
    auto res = client_.Get(path.c_str(), headers());
    take(res);
    return res;
  }
  // Posts the form as a browser would, with the CSRF token of the page it
  // last loaded unless the form names one itself (or `withToken` is false).
  httplib::Result post(const std::string& path, Form form, bool withToken = true) {
    if (withToken) form.emplace_back("csrf", csrf());
    std::string body;
    for (const auto& [name, value] : form) {
      if (!body.empty()) body += '&';
      body += httplib::detail::encode_query_param(name) + "=" +
              httplib::detail::encode_query_param(value);
    }
    auto res = client_.Post(path.c_str(), headers(), body, "application/x-www-form-urlencoded");
    take(res);
    return res;
  }
  // The token in the last page's first form.
  std::string csrf() const {
    std::smatch m;
    static const std::regex field(R"(name="csrf" value="([^"]*)\")");
    return std::regex_search(page_, m, field) ? m[1].str() : "";
  }
  const std::string& page() const { return page_; }
  std::map<std::string, std::string> cookies;
  httplib::Headers extraHeaders;            // sent with every request, e.g. a proxy's
  std::vector<std::string> setCookieLines;  // every Set-Cookie received, as sent

 private:
  httplib::Headers headers() const {
    std::string line;
    for (const auto& [name, value] : cookies) {
      if (!line.empty()) line += "; ";
      line += name + "=" + value;
    }
    httplib::Headers h = extraHeaders;
    if (!line.empty()) h.emplace("Cookie", line);
    return h;
  }
  void take(const httplib::Result& res) {
    if (!res) return;
    page_ = res->body;
    for (const auto& [name, value] : res->headers) {
      if (name != "Set-Cookie") continue;
      setCookieLines.push_back(value);
      std::string pair = value.substr(0, value.find(';'));
      size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      if (value.find("Max-Age=0") != std::string::npos)
        cookies.erase(pair.substr(0, eq));
      else
        cookies[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
  }

  httplib::Client client_;
  std::string page_;
};

// Signs up (or logs in) and generates one key; the key, or "" on failure.
inline std::string signUpWithKey(Browser& b, const std::string& email,
                                 const std::string& password) {
  b.get("/signup");
  auto res = b.post("/signup", {{"email", email}, {"password", password}});
  if (!res || res->status != 303) return "";
  b.get("/settings");
  res = b.post("/settings/keys", {});
  std::smatch m;
  static const std::regex key(R"(<code class="key">([A-Z0-9-]+)</code>)");
  return res && std::regex_search(b.page(), m, key) ? m[1].str() : "";
}

}  // namespace vanto::testing
