#include "server/WebParts.hpp"

#include <ctime>

#include "common/Text.hpp"
#include "server/Html.hpp"
#include "server/Loopback.hpp"
#include "server/Secrets.hpp"

namespace server::page {

int64_t now() {
  return static_cast<int64_t>(std::time(nullptr));
}

std::string cookie(const httplib::Request& req, const std::string& name) {
  for (const std::string& part : common::split(req.get_header_value("Cookie"), ';')) {
    std::string_view p = common::trimSpace(part);
    if (p.size() > name.size() && p.substr(0, name.size()) == name && p[name.size()] == '=')
      return std::string(p.substr(name.size() + 1));
  }
  return "";
}

std::string cookieLine(const httplib::Request& req, const std::string& name,
                       const std::string& value, int64_t maxAge) {
  std::string line =
      name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge);
  if (req.get_header_value("X-Forwarded-Proto") == "https") line += "; Secure";
  return line;
}

std::string field(const httplib::Request& req, const char* name) {
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return "";
  httplib::Params params;
  httplib::detail::parse_query_text(req.body, params);
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

std::string passwordProblem(std::string_view password) {
  if (!passwordAllowed(password))
    return "Choose a password of at least " + std::to_string(kMinPasswordCharacters) +
           " characters.";
  return "";
}

std::string normalEmail(std::string_view text) {
  std::string email(common::trimSpace(text));
  for (char& c : email)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return email;
}

bool plausibleEmail(const std::string& email) {
  size_t at = email.find('@');
  return email.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < email.size() &&
         email.find_first_of(" \t\r\n") == std::string::npos;
}

// Behind the reverse proxy every peer is loopback; the proxy names the real
// one last in X-Forwarded-For. A peer from elsewhere cannot choose its name so.
std::string peerOf(const httplib::Request& req) {
  std::string xff = req.get_header_value("X-Forwarded-For");
  if (!isProxyAddress(req.remote_addr) || xff.empty()) return req.remote_addr;
  size_t comma = xff.rfind(',');
  return std::string(common::trimSpace(comma == std::string::npos ? xff : xff.substr(comma + 1)));
}

void sendPage(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

void sendUnavailable(httplib::Response& res) {
  res.set_header("Retry-After", kRetryAfterSeconds);
  sendPage(res, 503,
           html::page("Unavailable",
                      std::string("<section><h1>Not available right now</h1><p class=\"error\" "
                                  "role=\"alert\">") +
                          kUnreachable + "</p></section>",
                      false));
}

void redirect(httplib::Response& res, const std::string& to) {
  res.status = 303;
  res.set_header("Location", to);
}

void sendExport(httplib::Response& res, const ExportFile& file) {
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Disposition", "attachment; filename=\"" + file.fileName + "\"");
  res.set_content(file.body, file.contentType);
}

void refuseForm(httplib::Response& res) {
  sendPage(res, 403,
           html::page("Form expired",
                      "<section><h1>This form has expired</h1><p>Go back, reload the page and "
                      "send it again.</p></section>",
                      false));
}

}  // namespace server::page
