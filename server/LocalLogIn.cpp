// The settings form that gives this computer's account, made without one, an
// e-mail and a password to log in from elsewhere.
#include <string>

#include "server/Html.hpp"
#include "server/Secrets.hpp"
#include "server/Web.hpp"
#include "server/WebParts.hpp"

namespace server {

using namespace page;

Found<std::string> Web::localLogInForm(const Visit& v, const std::string& csrfField) {
  if (!v.user.passwordHash.empty()) return {};
  Found<int64_t> local = storage_.localUser();
  if (local.failed()) return Found<std::string>::failure();
  if (!local || *local != v.user.id) return {};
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
  Found<int64_t> local = storage_.localUser();
  if (local.failed()) return sendUnavailable(res);
  if (!v->user.passwordHash.empty() || !local || *local != v->user.id)
    return settingsPage(res, *v, "This account has an e-mail and password already.");
  std::string email = normalEmail(field(req, "email"));
  std::string password = field(req, "password");
  if (!plausibleEmail(email)) return settingsPage(res, *v, "Enter a valid e-mail address.");
  if (std::string problem = passwordProblem(password); !problem.empty())
    return settingsPage(res, *v, problem);
  std::string hash = hashPassword(password);
  if (hash.empty()) return settingsPage(res, *v, "Please try again.");
  Outcome done = storage_.setLogIn(v->user.id, email, hash);
  if (done == Outcome::taken) return settingsPage(res, *v, "Another account has this e-mail.");
  if (done == Outcome::failed) return sendUnavailable(res);
  if (done == Outcome::missing) return settingsPage(res, *v, "Please try again.");
  Found<User> user = storage_.userById(v->user.id);
  if (user.failed()) return sendUnavailable(res);
  if (user) v->user = *user;
  settingsPage(res, *v, "Saved. You can now log in with this e-mail and password elsewhere too.");
}

}  // namespace server
