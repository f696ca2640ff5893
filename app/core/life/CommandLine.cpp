#include "app/core/life/CommandLine.hpp"

#include "app/core/account/Keys.hpp"

namespace app {

std::optional<CommandLineAnswer> answerByItself(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--version") return CommandLineAnswer{"vanto.zarn " + appVersion() + "\n"};
    if (arg == "--help" || arg == "-h")
      return CommandLineAnswer{
          "Usage: vanto [vantozarn://settings | vantozarn://sites]\n"
          "\n"
          "The vanto.zarn tray app: counts the minutes you work in the apps you track\n"
          "and uploads them to your account's server. Started again while it runs, it\n"
          "hands its arguments to the running copy, which opens the window they name\n"
          "(the settings without any).\n"
          "\n"
          "  -h, --help   print this help and exit\n"
          "  --version    print the version and exit\n"
          "\n"
          "Data directory: $ZARN_VANTO_DIR, else ~/.vanto.zarn.\n"};
  }
  return std::nullopt;
}

}  // namespace app
