// vanto-cli-sync: the agents' sync commands and `sync` in a program of their
// own, which links simdjson (see cli/commands/HandOver.hpp). vanto-cli hands
// them over with the command's name first.

#include <iostream>

#include "cli/commands/Sync.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + 1, argv + argc);
  cli::Io io{std::cin, std::cout, std::cerr};
  int status = cli::DispatchSync(args, io);
  std::cout.flush();
  return status;
}
