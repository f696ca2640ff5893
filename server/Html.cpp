#include "server/Html.hpp"

namespace server::html {
namespace {

// One small sheet for every page: a single readable column on a laptop, and
// the same column edge to edge on a phone. Names people choose (projects,
// branches, agents) may have nowhere to break: where they are shown whole,
// they wrap anywhere rather than push out of the column.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{margin:0;font:16px/1.5 system-ui,sans-serif;color:#1d2330;background:#f5f6f8}
header{background:#1d2330;color:#fff;padding:.6rem 1rem;display:flex;gap:1rem;align-items:center;flex-wrap:wrap}
header a,header button{color:#fff;text-decoration:none;background:none;border:0;font:inherit;cursor:pointer;padding:0}
header .brand{font-weight:600;margin-right:auto}
header form,header button{margin:0}
main{max-width:46rem;margin:0 auto;padding:1rem}
section{background:#fff;border-radius:8px;padding:1rem 1.2rem;margin:1rem 0;box-shadow:0 1px 2px #0002}
h1{font-size:1.4rem}h2{font-size:1.1rem;margin-top:0}
label{display:block;margin:.6rem 0 .2rem}
input[type=text],input[type=email],input[type=password]{width:100%;padding:.5rem;font:inherit;border:1px solid #b8bfcc;border-radius:6px}
button{font:inherit;padding:.45rem 1rem;border-radius:6px;border:1px solid #3d63dd;background:#3d63dd;color:#fff;cursor:pointer;margin-top:.6rem}
button.quiet{background:#fff;color:#b42318;border-color:#b42318}
main a{color:#3d63dd}.error{color:#b42318}.note{color:#4a5366}
code.key{display:block;font-size:1.2rem;padding:.6rem;background:#eef2ff;border-radius:6px;word-break:break-all}
table{width:100%;border-collapse:collapse}td,th{text-align:left;padding:.4rem .3rem;border-bottom:1px solid #e3e6ec}
td form{margin:0}td button{margin:0}
nav.views{display:flex;gap:1rem}nav.views a{color:#3d63dd}nav.views a[aria-current]{font-weight:600;color:#1d2330;text-decoration:none}
.big{font-size:2rem;font-weight:600}.date{white-space:nowrap}
details{margin:.5rem 0}summary{cursor:pointer;color:#4a5366}
h3{font-size:1rem;margin:1rem 0 .3rem}
summary,h3,table.agent td:first-child{overflow-wrap:anywhere}
ul.bars{list-style:none;padding:0;margin:0}
ul.bars li{display:grid;grid-template-columns:minmax(0,12rem) minmax(0,1fr) auto;gap:.2rem .7rem;align-items:center;padding:.2rem 0}
ul.bars .name{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
ul.bars svg{display:block;width:100%;height:14px}ul.bars rect{fill:#3d63dd}
ul.bars .time{font-variant-numeric:tabular-nums;white-space:nowrap;color:#4a5366}
ul.bars li.more{display:block;color:#4a5366}
figure.days{margin:0}figure.days svg{display:block;width:100%;height:10rem;border-bottom:1px solid #b8bfcc}
figure.days rect{fill:#3d63dd}
ol.daylabels{display:grid;list-style:none;padding:0;margin:.3rem 0 0;font-size:.8rem;color:#4a5366}
ol.daylabels li{min-width:0;white-space:nowrap;display:flex;flex-direction:column;align-items:center}
ol.daylabels span{font-variant-numeric:tabular-nums}
form.range{display:flex;flex-wrap:wrap;gap:.5rem 1rem;align-items:flex-end}
form.range label{margin:0}form.range input{display:block;font:inherit;padding:.4rem;border:1px solid #b8bfcc;border-radius:6px}
form.range button{margin:0}
.scroll{overflow-x:auto}table.agent td:not(:first-child),table.agent th:not(:first-child){text-align:right}
table.agent td:not(:first-child){white-space:nowrap}
ul.files{padding-left:1.2rem;margin:.3rem 0}ul.files code{overflow-wrap:anywhere}
figure.timeline{margin:0}figure.timeline svg{display:block;width:100%;height:5rem;background:#f5f6f8;border-radius:4px}
figure.timeline line.hour{stroke:#dfe3ea;stroke-width:1}figure.timeline line.event{stroke:#1d2330;stroke-width:1.5}
ol.hours{position:relative;list-style:none;margin:.2rem 0 0;padding:0;height:1.3rem;font-size:.8rem;color:#4a5366;font-variant-numeric:tabular-nums}
ol.hours li{position:absolute;transform:translateX(-50%)}ol.hours li:first-child{transform:none}
ul.legend{list-style:none;padding:0;margin:.6rem 0 0;display:flex;flex-wrap:wrap;gap:.2rem 1.2rem}
ul.legend li{min-width:0;overflow-wrap:anywhere;display:flex;gap:.35rem;align-items:baseline}ul.legend .time{color:#4a5366;white-space:nowrap}
ul.legend i{flex:none;display:inline-block;width:.8rem;height:.8rem;border-radius:2px;align-self:center}
ul.legend i.agent{height:.4rem}ul.legend i.event{width:2px;background:#1d2330}
ol.stretches{list-style:none;padding:0;margin:.3rem 0;font-variant-numeric:tabular-nums}ol.stretches li{overflow-wrap:anywhere}
nav.days{display:flex;justify-content:space-between;gap:1rem;flex-wrap:wrap}
h1.project{overflow-wrap:anywhere;margin-bottom:0}
.downloads{margin:.4rem 0 0}ul.bars .name a{color:#3d63dd}
@media (max-width:32rem){
ol.hours li.alt{display:none}
main{padding:.5rem}section{padding:.8rem;margin:.6rem 0}
code.key{font-size:1rem}
ul.bars li{grid-template-columns:minmax(0,1fr) auto}ul.bars svg{grid-column:1/-1;grid-row:2}
ol.daylabels li.alt b{visibility:hidden}
}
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

std::string queryValue(std::string_view text) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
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
