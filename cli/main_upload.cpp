// vanto-cli-upload: the `upload` command of vanto-cli in a program of its own,
// which links libcurl (see cli/commands/Upload.hpp). vanto-cli hands `upload`
// over with its arguments.

#include <iostream>

#include "cli/commands/Upload.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + 1, argv + argc);
  cli::Io io{std::cin, std::cout, std::cerr};
  int status = cli::Upload(args, io);
  std::cout.flush();
  return status;
}
