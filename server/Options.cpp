#include "server/Options.hpp"

#include <cstdlib>

#include "server/Loopback.hpp"

namespace server {

const char* const kUsage =
    "usage: vanto-server [options]\n"
    "The account server of vanto.zarn: the API the app and vanto-cli upload to,\n"
    "and the pages where people sign up, log in and manage their keys.\n"
    "\n"
    "  --data DIR            data directory, made if missing (mode 0700)\n"
    "                        (default $XDG_DATA_HOME/vanto-server, else\n"
    "                        ~/.local/share/vanto-server)\n"
    "  --database PATH       SQLite database file (default DIR/vanto-server.sqlite3)\n"
    "  --database postgresql://USER@HOST:PORT/NAME\n"
    "                        a PostgreSQL database instead (for a team); any\n"
    "                        libpq URI, e.g. ?host=/run/postgresql for a socket.\n"
    "                        Keep the password in ~/.pgpass or PGPASSWORD: the\n"
    "                        command line is visible to every user. The schema is\n"
    "                        made or brought up to date on start; if the database\n"
    "                        cannot be reached the server says why and exits 2\n"
    "  --host ADDRESS        address to listen on (default 127.0.0.1; put a\n"
    "                        reverse proxy with TLS in front for other machines)\n"
    "  --port N              port to listen on (default 8080; 0 picks a free one)\n"
    "  --signup open|closed  who may open an account: anyone, or only someone\n"
    "                        with an invite link, which an account makes on its\n"
    "                        settings page (one account each, within a week).\n"
    "                        Without it, a server that listens on loopback only\n"
    "                        lets browsers on this machine sign up and asks the\n"
    "                        rest (through a reverse proxy) for an invite; any\n"
    "                        other server asks everyone. Sign-ups from one\n"
    "                        address are slowed down after ten\n"
    "  --latest-version V    version named by /downloads/latest.json (default 0.0.0)\n"
    "  --latest-url URL      download page named there (default /downloads)\n"
    "  --no-local-account    no account for this computer's user (see below)\n"
    "  --log-requests        log every request, not only failed ones\n"
    "  --quiet               log no requests\n"
    "  -h, --help            show this text\n"
    "\n"
    "The first line on standard output is the port the server listens on. Every\n"
    "failed request is logged to standard error as one line of method, path and\n"
    "status; keys, passwords and query strings are never logged. SIGTERM or SIGINT\n"
    "stops the server: it stops accepting, answers the requests it has received\n"
    "and exits.\n"
    "\n"
    "On a loopback address (127.0.0.1, ::1, localhost) the server keeps a secret\n"
    "in DIR/local-secret, readable by its own user alone. The app of that user\n"
    "shows it to make this computer's account without a password, get a key and\n"
    "open the dashboard logged in; nothing else on the machine, and nothing from\n"
    "another one, can. On any other address that account has no routes.\n";

std::string defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/vanto-server";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/vanto-server";
  return "";
}

bool parseOptions(const std::vector<std::string>& args, Options* out, std::string* err) {
  std::string signUp;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i], value;
    if (arg == "-h" || arg == "--help") {
      out->help = true;
      continue;
    }
    if (arg == "--no-local-account") {
      out->localAccount = false;
      continue;
    }
    if (arg == "--quiet" || arg == "--log-requests") {
      out->log = arg == "--quiet" ? RequestLog::none : RequestLog::all;
      continue;
    }
    if (auto eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      *err = "missing value for " + arg;
      return false;
    }
    if (arg == "--port") {
      char* end = nullptr;
      long p = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || p < 0 || p > 65535) {
        *err = "bad port \"" + value + "\"";
        return false;
      }
      out->port = static_cast<int>(p);
    } else if (arg == "--data") {
      out->dataDir = value;
    } else if (arg == "--database") {
      out->database = value;
    } else if (arg == "--host") {
      out->host = value;
    } else if (arg == "--signup") {
      if (value != "open" && value != "closed") {
        *err = "--signup takes open or closed, not \"" + value + "\"";
        return false;
      }
      signUp = value;
    } else if (arg == "--latest-version") {
      out->latest.version = value;
    } else if (arg == "--latest-url") {
      out->latest.url = value;
    } else {
      *err = "unknown option " + arg;
      return false;
    }
  }
  out->signUp = signUp == "open"            ? SignUp::open
                : signUp == "closed"        ? SignUp::closed
                : isLoopbackHost(out->host) ? SignUp::local
                                            : SignUp::closed;
  return true;
}

}  // namespace server
