#pragma once
// What every command of vanto-cli and of its two helper programs is given and
// gives back: its arguments, the streams it writes to (so that tests run it
// in-process), and the failure convention of its exit status.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Io {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// The arguments after the command's name.
using Args = std::vector<std::string>;
using CommandFn = int (*)(const Args& args, Io& io);

// A failed command: "PREFIX MESSAGE" on one line of `err`; returns status 2.
inline int fail(std::ostream& err, std::string_view prefix, std::string_view message) {
  err << prefix << " " << message << "\n";
  return 2;
}

}  // namespace cli
