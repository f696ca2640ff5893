#include "cli/commands/Registry.hpp"

#include <cstdio>
#include <ostream>

#include "cli/commands/HandOver.hpp"
#include "cli/commands/SyncCommands.hpp"
#include "cli/upload/Config.hpp"
#include "common/Text.hpp"

namespace cli {
namespace {

// An agent's sync command: its check, then vanto-cli-sync.
#define VANTO_SYNC_ROW(name, label, help, check, run) \
  {name, "", label, help, [](const Args& a, Io& io) { return handOverSync(name, check, a, io); }},

// clang-format off
constexpr Command kCommands[] = {
  // name          alias      usage label                       help                                                       run
  {"today",         "--today", "today",                          "print today's counted time, as the tray shows it",        Today},
  {"report",        "",        "report [--week] [--by KEY]",     "where the time went, by project, branch, app, tool, agent or day", Report},
  {"hooks",         "",        "hooks install|status|uninstall", "install the Claude Code hooks, the opencode plugin and the shell hook", Hooks},
  VANTO_SYNC_COMMANDS(VANTO_SYNC_ROW)
  {"sync",          "",        "sync [-v]",                      "both of the above",
   [](const Args& a, Io& io) { return handOverSync("sync", nullptr, a, io); }},
  {"upload",        "",        "upload [--loop] [-v]",           "drain the local queue to the server (--loop to keep going)",
   [](const Args& a, Io& io) { return handOver("vanto-cli-upload", a, io, "upload:"); }},
  {"beat",          "",        "beat --tool T [--entity F]... [--project-folder D] [--session S] [--force]",
                                                                 "record a heartbeat from an adapter",                      Beat},
  {"version",       "--version", "--version",                    "print the version",                                       Version},
};
// clang-format on
#undef VANTO_SYNC_ROW

constexpr size_t kLabelWidth = 32;

// Double-quoted with escapes, the way Go's %q shows a string, so that control
// characters and broken UTF-8 in an argument cannot garble the terminal.
std::string quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    std::string_view seq = s.substr(i, len);
    if (len == 1 || seq.size() < len || !common::isValidUtf8(seq)) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    // C1 control characters (U+0080 to U+009F) are escaped like C0 ones.
    if (len == 2 && c == 0xc2 && static_cast<unsigned char>(seq[1]) < 0xa0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(seq[1]));
      out += buf;
    } else {
      out.append(seq);
    }
    i += len;
  }
  return out + "\"";
}

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

const Command* FindCommand(std::string_view arg) {
  for (const Command& c : kCommands)
    if (c.run && (arg == c.name || (!c.alias.empty() && arg == c.alias))) return &c;
  return nullptr;
}

void PrintUsage(std::ostream& out) {
  out << "vanto-cli — records what AI agents and the shell do for vanto, the vanto.zarn tray "
         "app\n\n";
  for (const Command& c : kCommands) {
    std::string label(c.label);
    if (label.size() < kLabelWidth) label.resize(kLabelWidth, ' ');
    out << "  " << label << " " << c.help << "\n";
  }
  out << "\n"
         "The data folder is ~/.vanto.zarn; ZARN_VANTO_DIR overrides it for both the CLI and the "
         "app.\n"
         "upload sends with the account key in vanto.key there (the app's setup writes it), else\n"
         "$ZARN_VANTO_KEY; to $ZARN_VANTO_SERVER, else the server named in the data folder's\n"
         "server file, else "
      << upload::kDefaultServerURL << ".\n";
}

int Dispatch(const Args& args, Io& io) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    PrintUsage(io.out);
    return 0;
  }
  if (const Command* c = FindCommand(args[0]))
    return c->run(Args(args.begin() + 1, args.end()), io);
  io.err << "unknown argument " << quote(args[0]) << " (try --help)\n";
  return 2;
}

std::string quoted(std::string_view s) {
  return quote(s);
}

}  // namespace cli
