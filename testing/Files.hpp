#pragma once
// Reading what a program under test wrote: a file's whole text, empty when
// the file is missing, so that a test compares or searches it in one step.

#include <fstream>
#include <sstream>
#include <string>

namespace vanto::testing {

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vanto::testing
