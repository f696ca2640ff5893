#include "app/core/sampling/PathNames.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PathNames, LastComponentAndParent) {
  struct Case {
    const char* path;
    const char* last;
    const char* parent;
  } cases[] = {
      {"/a/b", "b", "/a"}, {"/a/b/", "b", "/a"}, {"/a", "a", "/"},  {"/", "/", "/"},
      {"a", "a", ""},      {"", "", ""},         {"a/b", "b", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(parentPath(c.path), c.parent) << c.path;
  }
}

TEST(PathNames, Standardize) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/a/./b/../c/", "/a/c"},
      {"//a//b", "/a/b"},
      {"/..", "/"},
      {"/", "/"},
      {"~", "/home/u"},
      {"~/src/../api", "/home/u/api"},
      {"~x", "~x"},
      {"a/../b", "a/../b"},
      {"./a/", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(standardizePath(c.path, "/home/u"), c.want) << c.path;
}

}  // namespace
}  // namespace app
