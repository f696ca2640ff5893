// vanto-cli-sync: the sync-claude and sync commands of vanto-cli in a program
// of their own (see cli/commands/HandOver.hpp). vanto-cli hands them over.

#include <iostream>

#include "cli/sync/SyncCommands.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + 1, argv + argc);
  cli::Io io{std::cin, std::cout, std::cerr};
  int status = cli::DispatchSync(args, io);
  std::cout.flush();
  return status;
}
