#pragma once
// What the browser pages share: the cookies and posted fields they read, the
// checks on an e-mail and a password, and the answers they write (a page, a
// redirect, a refused form, the page that says the database is unreachable).

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "server/Export.hpp"

namespace server::page {

inline constexpr const char* kSessionCookie = "vanto_session";
inline constexpr const char* kFormCookie = "vanto_form";
inline constexpr int64_t kSessionSeconds = 30 * 86400;
// A database restart takes seconds.
inline constexpr const char* kRetryAfterSeconds = "5";
inline constexpr const char* kUnreachable =
    "The server cannot reach its database. Try again in a moment.";

int64_t now();
std::string cookie(const httplib::Request& req, const std::string& name);
// Secure only where the browser reached us over TLS, through the proxy that
// says so; on plain loopback the cookie must still work.
std::string cookieLine(const httplib::Request& req, const std::string& name,
                       const std::string& value, int64_t maxAge);
// A field of the posted form (application/x-www-form-urlencoded); "" when absent.
std::string field(const httplib::Request& req, const char* name);
// Why `password` will not do for a new account; "" when it will.
std::string passwordProblem(std::string_view password);
std::string normalEmail(std::string_view text);
bool plausibleEmail(const std::string& email);
// The address the visitor connected from, as the reverse proxy names it.
std::string peerOf(const httplib::Request& req);

void sendPage(httplib::Response& res, int status, const std::string& html);
// The store could not answer: a page that says so, never the log-in form or
// an empty dashboard, which would tell the visitor something untrue.
void sendUnavailable(httplib::Response& res);
void redirect(httplib::Response& res, const std::string& to);
// A file to download: an export of the dashboard.
void sendExport(httplib::Response& res, const ExportFile& file);
// A POST without the token its form was given.
void refuseForm(httplib::Response& res);

}  // namespace server::page
