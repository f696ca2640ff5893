// vanto-cli: the companion command line. Wires the process to the dispatcher;
// main_sync.cpp and main_upload.cpp are the programs it hands commands over to.

#include <iostream>

#include "cli/commands/Registry.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + 1, argv + argc);
  cli::Io io{std::cin, std::cout, std::cerr};
  int status = cli::Dispatch(args, io);
  std::cout.flush();
  return status;
}
