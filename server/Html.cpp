#include "server/Html.hpp"

namespace server::html {
namespace {

// One small sheet for every page: a single readable column on a laptop, and
// the same column edge to edge on a phone.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,sans-serif;color:#1d2330;background:#f5f6f8}
header{background:#1d2330;color:#fff;padding:.6rem 1rem;display:flex;gap:1rem;align-items:center;flex-wrap:wrap}
header a,header button{color:#fff;text-decoration:none;background:none;border:0;font:inherit;cursor:pointer;padding:0}
header .brand{font-weight:600;margin-right:auto}
main{max-width:46rem;margin:0 auto;padding:1rem}
section{background:#fff;border-radius:8px;padding:1rem 1.2rem;margin:1rem 0;box-shadow:0 1px 2px #0002}
h1{font-size:1.4rem}h2{font-size:1.1rem;margin-top:0}
label{display:block;margin:.6rem 0 .2rem}
input[type=text],input[type=email],input[type=password]{width:100%;padding:.5rem;font:inherit;border:1px solid #b8bfcc;border-radius:6px}
button{font:inherit;padding:.45rem 1rem;border-radius:6px;border:1px solid #3d63dd;background:#3d63dd;color:#fff;cursor:pointer;margin-top:.6rem}
button.quiet{background:#fff;color:#b42318;border-color:#b42318}
.error{color:#b42318}.note{color:#4a5366}
code.key{display:block;font-size:1.2rem;padding:.6rem;background:#eef2ff;border-radius:6px;word-break:break-all}
table{width:100%;border-collapse:collapse}td,th{text-align:left;padding:.4rem .3rem;border-bottom:1px solid #e3e6ec}
td form{margin:0}td button{margin:0}
svg.chart{display:block;max-width:100%;height:auto;font-size:14px;fill:#1d2330}
nav.views{display:flex;gap:1rem}nav.views a{color:#3d63dd}nav.views a[aria-current]{font-weight:600;color:#1d2330;text-decoration:none}
.big{font-size:2rem;font-weight:600}
details{margin:.5rem 0}summary{cursor:pointer;color:#4a5366}
)";

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string csrfField(std::string_view token) {
  return "<input type=\"hidden\" name=\"csrf\" value=\"" + escape(token) + "\">";
}

std::string page(std::string_view title, std::string_view body, bool signedIn,
                 std::string_view csrf) {
  std::string out =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>" +
      escape(title) + " · vanto.zarn</title><style>" + kStyle +
      "</style></head><body><header><a class=\"brand\" href=\"/\">vanto.zarn</a>";
  if (signedIn)
    out +=
        "<a href=\"/dashboard\">Dashboard</a><a href=\"/settings\">Settings</a><form "
        "method=\"post\" action=\"/logout\">" +
        csrfField(csrf) + "<button type=\"submit\">Log out</button></form>";
  else
    out += "<a href=\"/login\">Log in</a><a href=\"/signup\">Sign up</a>";
  out += "</header><main>";
  out += body;
  out += "</main></body></html>";
  return out;
}

}  // namespace server::html
