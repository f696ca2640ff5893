#include "server/Web.hpp"

#include <ctime>

#include "common/Text.hpp"
#include "server/Dashboard.hpp"
#include "server/Html.hpp"
#include "server/LocalAccount.hpp"
#include "server/Secrets.hpp"
#include "server/Today.hpp"

namespace server {
namespace {

constexpr const char* kSessionCookie = "vanto_session";
constexpr const char* kFormCookie = "vanto_form";
constexpr int64_t kSessionSeconds = 30 * 86400;
constexpr int64_t kInviteSeconds = 7 * 86400;  // "within a week", as the settings page says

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

// Secure only where the browser reached us over TLS, through the proxy that
// says so; on plain loopback the cookie must still work.
std::string cookieLine(const httplib::Request& req, const std::string& name,
                       const std::string& value, int64_t maxAge) {
  std::string line =
      name + "=" + value + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(maxAge);
  if (req.get_header_value("X-Forwarded-Proto") == "https") line += "; Secure";
  return line;
}

// A field of the posted form (application/x-www-form-urlencoded); "" when absent.
std::string field(const httplib::Request& req, const char* name) {
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return "";
  httplib::Params params;
  httplib::detail::parse_query_text(req.body, params);
  auto it = params.find(name);
  return it == params.end() ? "" : it->second;
}

// Why `password` will not do for a new account; "" when it will.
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
  if (!isLoopbackPeer(req.remote_addr) || xff.empty()) return req.remote_addr;
  size_t comma = xff.rfind(',');
  return std::string(common::trimSpace(comma == std::string::npos ? xff : xff.substr(comma + 1)));
}

// A browser on this machine, not one that reached us through a reverse proxy
// (which says so in its headers, as the sample configuration does).
bool fromThisMachine(const httplib::Request& req) {
  if (!isLoopbackPeer(req.remote_addr)) return false;
  for (const char* header : {"X-Forwarded-For", "X-Forwarded-Proto", "Forwarded", "X-Real-IP"})
    if (req.has_header(header)) return false;
  return true;
}

void sendPage(httplib::Response& res, int status, const std::string& html) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(html, "text/html; charset=utf-8");
}

// A database restart takes seconds.
constexpr const char* kRetryAfterSeconds = "5";
constexpr const char* kUnreachable = "The server cannot reach its database. Try again in a moment.";

// The store could not answer: a page that says so, never the log-in form or
// an empty dashboard, which would tell the visitor something untrue.
void sendUnavailable(httplib::Response& res) {
  res.set_header("Retry-After", kRetryAfterSeconds);
  sendPage(res, 503,
           html::page("Unavailable",
                      std::string("<section><h1>Not available right now</h1><p class=\"error\" "
                                  "role=\"alert\">") +
                          kUnreachable + "</p></section>",
                      false));
}

// Too many pages are being drawn: this one can be in a moment.
void sendBusy(httplib::Response& res, const std::string& title, const std::string& csrf) {
  res.set_header("Retry-After", kRetryAfterSeconds);
  sendPage(res, 503,
           html::page(title,
                      "<section><h1>Please try again</h1><p>Many dashboards are being drawn "
                      "right now. Please reload the page in a few seconds.</p></section>",
                      true, csrf));
}

void redirect(httplib::Response& res, const std::string& to) {
  res.status = 303;
  res.set_header("Location", to);
}

void refuseForm(httplib::Response& res) {
  sendPage(res, 403,
           html::page("Form expired",
                      "<section><h1>This form has expired</h1><p>Go back, reload the page and "
                      "send it again.</p></section>",
                      false));
}

void signUpClosed(httplib::Response& res, bool withInvite) {
  sendPage(res, 403,
           html::page("Sign up",
                      std::string("<section><h1>Sign-up is closed</h1><p>") +
                          (withInvite ? "This invite link has been used or has expired. Ask for "
                                        "a new one."
                                      : "This server opens accounts by invitation. Ask someone "
                                        "who has an account here for an invite link.") +
                          "</p><p class=\"note\">Have an account? <a href=\"/login\">Log "
                          "in</a>.</p></section>",
                      false));
}

// Where the invite's sign-up page is, as the inviting browser reached us.
std::string inviteLink(const httplib::Request& req, const std::string& token) {
  std::string path = "/signup?invite=" + token;
  std::string host = req.get_header_value("Host");
  if (host.empty()) return path;
  return (req.get_header_value("X-Forwarded-Proto") == "https" ? "https://" : "http://") + host +
         path;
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

bool Web::needsInvite(const httplib::Request& req) const {
  return signUp_ == SignUp::closed || (signUp_ == SignUp::local && !fromThisMachine(req));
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

void Web::signUpPage(const httplib::Request& req, httplib::Response& res) {
  auto v = visit(req);
  if (v.failed()) return sendUnavailable(res);
  if (v) return redirect(res, "/settings");
  const std::string invite = req.get_param_value("invite");
  if (needsInvite(req)) {
    Found<Invite> open = storage_.invite(secretHash(invite), now());
    if (open.failed()) return sendUnavailable(res);
    if (!open) return signUpClosed(res, !invite.empty());
  }
  accountForm(req, res, true, 200, "", "", invite);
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

void Web::signUp(const httplib::Request& req, httplib::Response& res) {
  std::string formToken = cookie(req, kFormCookie);
  if (!sameSecret(field(req, "csrf"), formToken)) return refuseForm(res);
  std::string email = normalEmail(field(req, "email"));
  std::string password = field(req, "password");
  const std::string invite = field(req, "invite");
  const std::string peer = peerOf(req);
  const int64_t t = now();
  if (int64_t wait = signUpsByPeer_.wait(peer, t); wait > 0) {
    res.set_header("Retry-After", std::to_string(wait));
    return accountForm(
        req, res, true, 429,
        "Too many sign-ups from your address. Try again in " + durationText(wait) + ".", email,
        invite);
  }
  signUpsByPeer_.failed(peer, t);
  const bool invited = needsInvite(req);
  if (invited) {
    Found<Invite> open = storage_.invite(secretHash(invite), t);
    if (open.failed()) return sendUnavailable(res);
    if (!open) return signUpClosed(res, !invite.empty());
  }
  if (!plausibleEmail(email))
    return accountForm(req, res, true, 400, "Enter a valid e-mail address.", email, invite);
  if (std::string problem = passwordProblem(password); !problem.empty())
    return accountForm(req, res, true, 400, problem, email, invite);
  std::string hash = hashPassword(password);
  if (hash.empty()) return accountForm(req, res, true, 500, "Please try again.", email, invite);
  // Taken only now, so that a mistyped address does not use it up; given back
  // when the account cannot be made after all.
  Found<Invite> taken;
  if (invited) {
    taken = storage_.takeInvite(secretHash(invite), t);
    if (taken.failed()) return sendUnavailable(res);
    if (!taken) return signUpClosed(res, true);
  }
  int64_t id = 0;
  Outcome made = storage_.createUser(email, hash, &id);
  if (made != Outcome::ok && taken) storage_.addInvite(*taken);
  switch (made) {
    case Outcome::taken:
      return accountForm(req, res, true, 409, "An account with this e-mail exists; log in.", email,
                         invite);
    case Outcome::failed:
    case Outcome::missing:
      res.set_header("Retry-After", kRetryAfterSeconds);
      return accountForm(req, res, true, 503, kUnreachable, email, invite);
    case Outcome::ok:
      break;
  }
  startSession(req, res, id, "/settings");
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
  body += localLogInForm(v, csrf);
  if (signUp_ != SignUp::open)
    body +=
        "<section><h2>Invite someone</h2><p class=\"note\">Accounts here are opened by "
        "invitation: an invite link opens one account, within a week.</p><form method=\"post\" "
        "action=\"/settings/invites\">" +
        csrf + "<button type=\"submit\">Make an invite link</button></form></section>";
  sendPage(res, 200, html::page("Settings", body, true, v.session.csrf));
}

void Web::dashboard(const httplib::Request& req, httplib::Response& res) {
  auto v = signedIn(req, res);
  if (!v) return;
  const std::string which = req.get_param_value("view");
  View view = which == "week" ? View::week : which == "range" ? View::range : View::today;
  const std::string& zone = v->user.timeZone;
  const Day today = localDay(zone, now());
  std::vector<Day> days = {today};
  RangeChoice range;
  std::string title = "Today";
  if (view == View::week) {
    days = localWeek(zone, now());
    title = "This week";
  } else if (view == View::range) {
    range = chooseRange(zone, req.get_param_value("from"), req.get_param_value("to"), today);
    days = range.days;
    title = "Range";
  }
  std::optional<PageLimit::Place> place = pages_.enter();
  if (!place) return sendBusy(res, title, v->session.csrf);
  const int64_t user = v->user.id;
  std::optional<Report> report = buildReport(
      [&](const RowVisitor& visit) {
        return storage_.scanRows(user, static_cast<double>(days.front().start) - kLookBack,
                                 static_cast<double>(days.back().end), visit);
      },
      days);
  if (!report) return sendUnavailable(res);
  sendPage(res, range.error.empty() ? 200 : 400,
           html::page(title, dashboardBody(*report, view, zone, range), true, v->session.csrf));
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

void Web::makeInvite(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  std::string token = randomToken();
  if (!storage_.addInvite({secretHash(token), v->user.id, now() + kInviteSeconds}))
    return sendUnavailable(res);
  settingsPage(res, *v, "", "", inviteLink(req, token));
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

std::string Web::localLogInForm(const Visit& v, const std::string& csrfField) {
  if (!v.user.passwordHash.empty() || storage_.localUser() != v.user.id) return "";
  return "<section><h2>Log in from elsewhere</h2><p class=\"note\">This account needs no "
         "password on this computer. Give it an e-mail and a password to log in from another "
         "browser or machine too.</p><form method=\"post\" action=\"/settings/login\">" +
         csrfField +
         "<label for=\"login-email\">E-mail</label><input type=\"email\" id=\"login-email\" "
         "name=\"email\" required autocomplete=\"email\"><label for=\"login-password\">"
         "Password</label><input type=\"password\" id=\"login-password\" name=\"password\" "
         "required autocomplete=\"new-password\" minlength=\"" +
         std::to_string(kMinPasswordCharacters) +
         "\"><button type=\"submit\">Save e-mail and password</button></form></section>";
}

void Web::saveLogIn(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  // The form gives the local account its first log-in only: replacing a
  // password would have to ask for the old one.
  if (!v->user.passwordHash.empty() || storage_.localUser() != v->user.id)
    return settingsPage(res, *v, "This account has an e-mail and password already.");
  std::string email = normalEmail(field(req, "email"));
  std::string password = field(req, "password");
  if (!plausibleEmail(email)) return settingsPage(res, *v, "Enter a valid e-mail address.");
  if (std::string problem = passwordProblem(password); !problem.empty())
    return settingsPage(res, *v, problem);
  std::string hash = hashPassword(password);
  Outcome done = hash.empty() ? Outcome::failed : storage_.setLogIn(v->user.id, email, hash);
  if (done == Outcome::taken) return settingsPage(res, *v, "Another account has this e-mail.");
  if (done == Outcome::failed) return settingsPage(res, *v, "Please try again.");
  if (auto user = storage_.userById(v->user.id)) v->user = *user;
  settingsPage(res, *v, "Saved. You can now log in with this e-mail and password elsewhere too.");
}

void Web::logInOnce(const httplib::Request& req, httplib::Response& res) {
  std::string token = req.get_param_value("token");
  std::optional<int64_t> user;
  if (!token.empty()) user = storage_.takeLoginToken(secretHash(token), now());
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
