#include "server/Web.hpp"

#include <ctime>

#include "common/Text.hpp"
#include "server/Dashboard.hpp"
#include "server/Export.hpp"
#include "server/Html.hpp"
#include "server/ProjectPage.hpp"
#include "server/Secrets.hpp"
#include "server/Today.hpp"
#include "server/Views.hpp"
#include "server/WebParts.hpp"

namespace server {
namespace {

using namespace page;

// Too many pages are being drawn: this one can be in a moment.
void sendBusy(httplib::Response& res, const std::string& title, const std::string& csrf) {
  res.set_header("Retry-After", kRetryAfterSeconds);
  sendPage(res, 503,
           html::page(title,
                      "<section><h1>Please try again</h1><p>Many dashboards are being drawn "
                      "right now. Please reload the page in a few seconds.</p></section>",
                      true, csrf));
}

// The page's own query without `format`, for the links that export it.
std::string pageQuery(const httplib::Request& req) {
  std::string query;
  for (const auto& [name, value] : req.params) {
    if (name == "format") continue;
    query += (query.empty() ? "" : "&") + html::queryValue(name) + "=" + html::queryValue(value);
  }
  return query;
}

std::string maskedKey(const std::string& hint) {
  std::string out = hint;
  for (int i = 0; i < 5; ++i) out += "-····";
  return out;
}

std::string dateText(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

Web::Web(Storage& storage, SignUp signUp) : storage_(storage), signUp_(signUp) {}

void Web::route(Router& http) {
  using Method = void (Web::*)(const httplib::Request&, httplib::Response&);
  auto to = [this](Method m) -> Handler {
    return [this, m](const httplib::Request& req, httplib::Response& res) { (this->*m)(req, res); };
  };
  http.Get("/", to(&Web::home));
  http.Get("/signup", to(&Web::signUpPage));
  http.Post("/signup", to(&Web::signUp));
  http.Get("/login", to(&Web::logInPage));
  http.Post("/login", to(&Web::logIn));
  http.Post("/logout", to(&Web::logOut));
  http.Get("/dashboard", to(&Web::dashboard));
  http.Get("/dashboard/project", to(&Web::projectPage));
  http.Get("/settings", to(&Web::settings));
  http.Post("/settings/profile", to(&Web::saveProfile));
  http.Post("/settings/keys", to(&Web::generateKey));
  http.Post("/settings/keys/revoke", to(&Web::revokeKey));
  http.Post("/settings/invites", to(&Web::makeInvite));
  http.Post("/settings/login", to(&Web::saveLogIn));
}

Found<Web::Visit> Web::visit(const httplib::Request& req) {
  std::string token = cookie(req, kSessionCookie);
  if (token.empty()) return {};
  std::string hash = secretHash(token);
  auto session = storage_.session(hash, now());
  if (session.failed()) return Found<Visit>::failure();
  if (!session) return {};
  auto user = storage_.userById(session->userId);
  if (user.failed()) return Found<Visit>::failure();
  if (!user) return {};
  return Visit{*user, *session, hash};
}

std::optional<Web::Visit> Web::signedIn(const httplib::Request& req, httplib::Response& res) {
  auto v = visit(req);
  if (v.failed()) {
    sendUnavailable(res);
    return std::nullopt;
  }
  if (!v) {
    redirect(res, "/login");
    return std::nullopt;
  }
  return *v;
}

std::optional<Web::Visit> Web::signedInForm(const httplib::Request& req, httplib::Response& res) {
  auto v = signedIn(req, res);
  if (!v) return std::nullopt;
  if (!sameSecret(field(req, "csrf"), v->session.csrf)) {
    refuseForm(res);
    return std::nullopt;
  }
  return v;
}

void Web::home(const httplib::Request& req, httplib::Response& res) {
  auto v = visit(req);
  if (v.failed()) return sendUnavailable(res);
  redirect(res, v ? "/dashboard" : "/login");
}

void Web::accountForm(const httplib::Request& req, httplib::Response& res, bool signUp, int status,
                      const std::string& error, const std::string& email,
                      const std::string& invite) {
  // The pre-session token lives in a cookie of its own; the form must echo it.
  std::string token = cookie(req, kFormCookie);
  if (token.size() != 64) {
    token = randomToken();
    res.set_header("Set-Cookie", cookieLine(req, kFormCookie, token, 86400));
  }
  std::string title = signUp ? "Sign up" : "Log in";
  std::string body = "<section><h1>" + title + "</h1>";
  if (!error.empty()) body += "<p class=\"error\" role=\"alert\">" + html::escape(error) + "</p>";
  body += "<form method=\"post\" action=\"" + std::string(signUp ? "/signup" : "/login") + "\">" +
          html::csrfField(token) +
          (invite.empty()
               ? ""
               : "<input type=\"hidden\" name=\"invite\" value=\"" + html::escape(invite) + "\">") +
          "<label for=\"email\">E-mail</label><input type=\"email\" id=\"email\" name=\"email\" "
          "required autocomplete=\"email\" value=\"" +
          html::escape(email) +
          "\"><label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
          "name=\"password\" required autocomplete=\"" +
          (signUp ? "new-password\" minlength=\"" + std::to_string(kMinPasswordCharacters) + "\""
                  : std::string("current-password\"")) +
          "><button type=\"submit\">" + title + "</button></form>";
  body += signUp ? "<p class=\"note\">Have an account? <a href=\"/login\">Log in</a>.</p>"
                 : "<p class=\"note\">New here? <a href=\"/signup\">Sign up</a>.</p>";
  body += "</section>";
  sendPage(res, status, html::page(title, body, false));
}

void Web::logInPage(const httplib::Request& req, httplib::Response& res) {
  auto v = visit(req);
  if (v.failed()) return sendUnavailable(res);
  if (v) return redirect(res, "/settings");
  accountForm(req, res, false, 200, "", "");
}

void Web::startSession(const httplib::Request& req, httplib::Response& res, int64_t userId,
                       const std::string& to) {
  std::string token = randomToken();
  Session s{userId, randomToken(), now() + kSessionSeconds};
  if (!storage_.addSession(secretHash(token), s)) return sendUnavailable(res);
  res.set_header("Set-Cookie", cookieLine(req, kSessionCookie, token, kSessionSeconds));
  redirect(res, to);
}

void Web::logIn(const httplib::Request& req, httplib::Response& res) {
  if (!sameSecret(field(req, "csrf"), cookie(req, kFormCookie))) return refuseForm(res);
  std::string email = normalEmail(field(req, "email"));
  std::string password = field(req, "password");
  const std::string peer = peerOf(req);
  int64_t t = now();
  int64_t wait = std::max(byEmail_.wait(email, t), byPeer_.wait(peer, t));
  if (wait > 0) {
    res.set_header("Retry-After", std::to_string(wait));
    return accountForm(req, res, false, 429,
                       "Too many failed attempts. Try again in " + durationText(wait) + ".", email);
  }
  auto user = storage_.userByEmail(email);
  // Not a failed attempt: the password was never checked.
  if (user.failed()) {
    res.set_header("Retry-After", kRetryAfterSeconds);
    return accountForm(req, res, false, 503, kUnreachable, email);
  }
  // An unknown e-mail costs the same Argon2 run as a known one, so the time
  // of the answer does not tell which addresses have accounts.
  static const std::string decoy = hashPassword(randomToken());
  const std::string& hash = user && !user->passwordHash.empty() ? user->passwordHash : decoy;
  bool ok = password.size() <= kMaxPasswordBytes && checkPassword(hash, password) && user &&
            !user->passwordHash.empty();
  if (!ok) {
    byEmail_.failed(email, t);
    byPeer_.failed(peer, t);
    return accountForm(req, res, false, 401, "Wrong e-mail or password.", email);
  }
  byEmail_.succeeded(email);
  byPeer_.succeeded(peer);
  startSession(req, res, user->id, "/dashboard");
}

void Web::logOut(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  storage_.dropSession(v->tokenHash);
  res.set_header("Set-Cookie", cookieLine(req, kSessionCookie, "", 0));
  redirect(res, "/login");
}

void Web::settingsPage(httplib::Response& res, const Visit& v, const std::string& message,
                       const std::string& newKey, const std::string& inviteLink) {
  const User& u = v.user;
  const std::string csrf = html::csrfField(v.session.csrf);
  std::string body = "<h1>Settings</h1>";
  if (!message.empty())
    body += "<p class=\"note\" role=\"status\">" + html::escape(message) + "</p>";
  if (!newKey.empty())
    body += "<section><h2>Your new key</h2><code class=\"key\">" + html::escape(newKey) +
            "</code><p class=\"note\">Copy it into the app or <code>vanto-cli</code> now: it is "
            "shown only this once.</p></section>";
  if (!inviteLink.empty())
    body += "<section><h2>Your invite link</h2><code class=\"key\">" + html::escape(inviteLink) +
            "</code><p class=\"note\">Send it to the person you invite: it opens one account, "
            "within a week, and is shown only this once.</p></section>";
  body += "<section><h2>Account keys</h2>";
  Found<std::vector<KeyInfo>> found = storage_.keys(u.id);
  if (found.failed()) return sendUnavailable(res);
  const std::vector<KeyInfo>& keys = *found;
  if (keys.empty())
    body += "<p class=\"note\">No keys yet. Generate one for each computer you track.</p>";
  else {
    body += "<table><tr><th>Key</th><th>Created</th><th></th></tr>";
    for (const KeyInfo& k : keys)
      body += "<tr><td><code>" + html::escape(maskedKey(k.hint)) + "</code>" +
              (k.deviceName.empty() ? ""
                                    : "<br><span class=\"note\">made by the app on " +
                                          html::escape(k.deviceName) + "</span>") +
              "</td><td>" + dateText(k.created) +
              "</td><td><form method=\"post\" action=\"/settings/keys/revoke\">" + csrf +
              "<input type=\"hidden\" name=\"id\" value=\"" + std::to_string(k.id) +
              "\"><button class=\"quiet\" type=\"submit\">Revoke</button></form></td></tr>";
    body += "</table>";
  }
  body += "<form method=\"post\" action=\"/settings/keys\">" + csrf +
          "<button type=\"submit\">Generate a key</button></form></section>";
  body += "<section><h2>Profile</h2><form method=\"post\" action=\"/settings/profile\">" + csrf +
          (u.email.empty() ? "<p>This computer's account, without an e-mail.</p>"
                           : "<p>E-mail: " + html::escape(u.email) + "</p>") +
          "<label for=\"name\">Display name</label><input type=\"text\" id=\"name\" "
          "name=\"name\" maxlength=\"" +
          std::to_string(kMaxNameCharacters) + "\" value=\"" + html::escape(u.name) +
          "\"><label for=\"zone\">Time zone</label><input type=\"text\" id=\"zone\" name=\"zone\" "
          "placeholder=\"Europe/Berlin\" value=\"" +
          html::escape(u.timeZone) + "\"><button type=\"submit\">Save</button></form></section>";
  Found<std::string> local = localLogInForm(v, csrf);
  if (local.failed()) return sendUnavailable(res);
  if (local) body += *local;
  if (signUp_ != SignUp::open)
    body +=
        "<section><h2>Invite someone</h2><p class=\"note\">Accounts here are opened by "
        "invitation: an invite link opens one account, within a week.</p><form method=\"post\" "
        "action=\"/settings/invites\">" +
        csrf + "<button type=\"submit\">Make an invite link</button></form></section>";
  sendPage(res, 200, html::page("Settings", body, true, v.session.csrf));
}

void Web::dashboard(const httplib::Request& req, httplib::Response& res) {
  reportPage(req, res, false);
}

void Web::projectPage(const httplib::Request& req, httplib::Response& res) {
  reportPage(req, res, true);
}

void Web::reportPage(const httplib::Request& req, httplib::Response& res, bool project) {
  auto v = signedIn(req, res);
  if (!v) return;
  const std::string& zone = v->user.timeZone;
  const Day today = localDay(zone, now());
  ViewChoice c =
      chooseView([&](const char* name) { return req.get_param_value(name); }, zone, today, project);
  if (c.format && !c.error.empty()) {
    res.status = 400;
    res.set_content(c.error + "\n", "text/plain; charset=utf-8");
    return;
  }
  PageContext page{c.view, zone, c.range, c.day, today.date, pageQuery(req), c.project, c.error};
  auto draw = [&](const Report& report) {
    return project ? projectBody(report, page) : dashboardBody(report, page);
  };
  if (c.days.empty())
    return sendPage(res, 400, html::page(c.title, draw(Report{}), true, v->session.csrf));
  std::optional<PageLimit::Place> place = pages_.enter();
  if (!place) return sendBusy(res, c.title, v->session.csrf);
  const int64_t user = v->user.id;
  ReportOptions options;
  options.timeline = !c.format && (c.view == View::today || c.view == View::day);
  std::optional<Report> report = buildReport(
      [&](const RowVisitor& visit) {
        return storage_.scanRows(user, static_cast<double>(c.days.front().start) - kLookBack,
                                 static_cast<double>(c.days.back().end), visit);
      },
      c.days, options);
  if (!report) return sendUnavailable(res);
  if (c.format) return sendExport(res, exportFile(*report, *c.format, zone, c.project));
  sendPage(res, 200, html::page(c.title, draw(*report), true, v->session.csrf));
}

void Web::settings(const httplib::Request& req, httplib::Response& res) {
  auto v = signedIn(req, res);
  if (!v) return;
  settingsPage(res, *v, "");
}

void Web::saveProfile(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  std::string name(common::trimSpace(field(req, "name")));
  std::string zone(common::trimSpace(field(req, "zone")));
  std::string message = "Saved.";
  const bool rename =
      !name.empty() && name != v->user.name && common::codePoints(name) <= kMaxNameCharacters;
  const Outcome named = rename ? storage_.setName(v->user.id, name) : Outcome::ok;
  if (named == Outcome::failed || named == Outcome::missing) return sendUnavailable(res);
  if (common::codePoints(name) > kMaxNameCharacters) {
    message = "The display name is too long.";
  } else if (named == Outcome::taken) {
    message = "That display name is taken.";
  } else if (!zone.empty() && zone != v->user.timeZone) {
    if (!knownZone(zone))
      message = "Unknown time zone; use a name such as Europe/Berlin.";
    else if (!storage_.setTimeZone(v->user.id, zone))
      return sendUnavailable(res);
  }
  auto user = storage_.userById(v->user.id);
  if (user.failed()) return sendUnavailable(res);
  if (user) v->user = *user;
  settingsPage(res, *v, message);
}

void Web::generateKey(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  std::string key = newKey();
  if (!storage_.addKey(v->user.id, secretHash(key), key.substr(0, 4), now()))
    return sendUnavailable(res);
  settingsPage(res, *v, "", key);
}

void Web::revokeKey(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  char* end = nullptr;
  std::string id = field(req, "id");
  long long keyId = std::strtoll(id.c_str(), &end, 10);
  Outcome done =
      !id.empty() && *end == '\0' ? storage_.revokeKey(v->user.id, keyId) : Outcome::missing;
  if (done == Outcome::failed) return sendUnavailable(res);
  settingsPage(res, *v, done == Outcome::ok ? "The key is revoked." : "No such key.");
}

void Web::logInOnce(const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");
  Found<int64_t> user;
  if (!token.empty()) user = storage_.takeLoginToken(secretHash(token), now());
  // A link checked while the database is away may still be good.
  if (user.failed()) return sendUnavailable(res);
  if (!user)
    return sendPage(res, 403,
                    html::page("Link expired",
                               "<section><h1>This link has expired</h1><p>A log-in link works "
                               "once, for a minute. Open the dashboard from the app again, or "
                               "<a href=\"/login\">log in</a>.</p></section>",
                               false));
  startSession(req, res, *user, "/dashboard");
}

}  // namespace server
