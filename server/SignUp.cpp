// The sign-up pages and the invite links that open them.
#include <string>

#include "server/Html.hpp"
#include "server/Loopback.hpp"
#include "server/Secrets.hpp"
#include "server/Today.hpp"
#include "server/Web.hpp"
#include "server/WebParts.hpp"

namespace server {
namespace {

using namespace page;

constexpr int64_t kInviteSeconds = 7 * 86400;  // "within a week", as the settings page says

// A browser on this machine, not one that reached us through a reverse proxy
// (which says so in its headers, as the sample configuration does).
bool fromThisMachine(const httplib::Request& req) {
  return isLoopbackPeer(req.remote_addr) && !forwarded(req);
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

}  // namespace

bool Web::needsInvite(const httplib::Request& req) const {
  return signUp_ == SignUp::closed || (signUp_ == SignUp::local && !fromThisMachine(req));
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

void Web::makeInvite(const httplib::Request& req, httplib::Response& res) {
  auto v = signedInForm(req, res);
  if (!v) return;
  std::string token = randomToken();
  if (storage_.addInvite({secretHash(token), v->user.id, now() + kInviteSeconds}) != Outcome::ok)
    return sendUnavailable(res);
  settingsPage(res, *v, "", "", inviteLink(req, token));
}

}  // namespace server
