#pragma once
// The pages people use in a browser: sign-up and log-in with e-mail and
// password, the dashboard's today and week views, and the settings page with
// the account's keys, display name and time zone. Sessions live in an HttpOnly, SameSite=Strict
// cookie; every form carries a CSRF token (the session's, or before log-in one bound to a cookie of
// its own), and a POST without the matching token is refused with 403.
// Web.cpp wires the routes and draws log-in, dashboard and settings; the
// sign-up pages and invite links live in SignUp.cpp, the local account's
// log-in form in LocalLogIn.cpp, and what they all share in WebParts.

#include <optional>
#include <string>

#include "server/LoginLimiter.hpp"
#include "server/PageLimit.hpp"
#include "server/Router.hpp"
#include "server/Storage.hpp"

namespace server {

// Who may open an account on the sign-up page.
enum class SignUp {
  open,    // anyone
  local,   // a browser on this machine; from elsewhere, or through a reverse proxy, with an invite
  closed,  // only with an invite, which an account makes on its settings page
};

class Web {
 public:
  explicit Web(Storage& storage, SignUp signUp = SignUp::open);
  void route(Router& http);
  // GET /login/once?token=...: a one-time link of the local account signs its
  // holder in as a password would; a used, expired or unknown one gets 403.
  void logInOnce(const httplib::Request& req, httplib::Response& res);

 private:
  struct Visit {
    User user;
    Session session;
    std::string tokenHash;
  };
  // The signed-in visitor, nothing, or a failure when the store could not tell.
  Found<Visit> visit(const httplib::Request& req);
  // The signed-in visitor, or the answer already written: the way to log in,
  // or the page that says the database cannot be reached.
  std::optional<Visit> signedIn(const httplib::Request& req, httplib::Response& res);
  // Like signedIn(), but a POST must also carry the session's token; writes
  // the refusal (redirect to log in, 403, or 503) itself.
  std::optional<Visit> signedInForm(const httplib::Request& req, httplib::Response& res);

  void home(const httplib::Request& req, httplib::Response& res);
  void signUpPage(const httplib::Request& req, httplib::Response& res);
  void signUp(const httplib::Request& req, httplib::Response& res);
  void logInPage(const httplib::Request& req, httplib::Response& res);
  void logIn(const httplib::Request& req, httplib::Response& res);
  void logOut(const httplib::Request& req, httplib::Response& res);
  void dashboard(const httplib::Request& req, httplib::Response& res);
  void projectPage(const httplib::Request& req, httplib::Response& res);
  // A view of the dashboard or a project's page, or its export.
  void reportPage(const httplib::Request& req, httplib::Response& res, bool project);
  void settings(const httplib::Request& req, httplib::Response& res);
  void saveProfile(const httplib::Request& req, httplib::Response& res);
  void generateKey(const httplib::Request& req, httplib::Response& res);
  void revokeKey(const httplib::Request& req, httplib::Response& res);
  // The local account may be given an e-mail and a password, to log in from elsewhere.
  void saveLogIn(const httplib::Request& req, httplib::Response& res);
  // The form, nothing when `v` is not the local account without a password,
  // or a failure when the store could not tell.
  Found<std::string> localLogInForm(const Visit& v, const std::string& csrfField);
  void makeInvite(const httplib::Request& req, httplib::Response& res);

  bool needsInvite(const httplib::Request& req) const;

  // The pre-session forms, with an error line and the fields to refill.
  void accountForm(const httplib::Request& req, httplib::Response& res, bool signUp, int status,
                   const std::string& error, const std::string& email,
                   const std::string& invite = "");
  void settingsPage(httplib::Response& res, const Visit& v, const std::string& message,
                    const std::string& newKey = "", const std::string& inviteLink = "");
  // Signs the user in and sends the browser on to `to`.
  void startSession(const httplib::Request& req, httplib::Response& res, int64_t userId,
                    const std::string& to);

  Storage& storage_;
  const SignUp signUp_;
  LoginLimiter byEmail_;
  // Many people may share one address (an office, a proxy), so it gets more tries.
  LoginLimiter byPeer_{20};
  // Every sign-up from an address counts, made or not: a team joining from one
  // office gets through, a script making accounts is slowed down.
  LoginLimiter signUpsByPeer_{10};
  PageLimit pages_ = PageLimit::forThisMachine();
};

}  // namespace server
