#pragma once
// Runs a CLI command in-process the way main() does, with `input` as its
// standard input, and keeps what it printed.

#include <sstream>
#include <string>

#include "cli/Io.hpp"

namespace cli::testing {

struct Outcome {
  int status;
  std::string out, err;
};

// `command` is Dispatch, or any function taking (const Args&, Io&).
template <class Command>
Outcome runCommand(Command&& command, const Args& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Io io{in, out, err};
  int status = command(args, io);
  return {status, out.str(), err.str()};
}

}  // namespace cli::testing
