// vanto-cli: the companion command line. Wires the process to the dispatcher.

#include <iostream>
#include <string>
#include <vector>

#include "cli/commands/Registry.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + 1, argv + argc);
  cli::Io io{std::cin, std::cout, std::cerr};
  int status = cli::Dispatch(args, io);
  std::cout.flush();
  return status;
}
