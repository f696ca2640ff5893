#pragma once
// Files a test reads and puts in place: the whole text a program under test
// wrote (empty when the file is missing), so that a test compares or searches
// it in one step; and a file written with its folders, failing the test when
// it cannot be.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/Files.hpp"

namespace vanto::testing {

inline std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const std::string& path, const std::string& text) {
  std::string err;
  ASSERT_TRUE(common::makeDirs(path.substr(0, path.rfind('/')), 0755, &err)) << err;
  ASSERT_TRUE(common::writeFile(path, text, 0644, &err)) << err;
}

}  // namespace vanto::testing
