#pragma once
// Path text as the project rules read it: components, parents and the
// standardized form. Pure text operations; only the callers touch the disk.

#include <string>
#include <string_view>

namespace app {

// Last component, ignoring trailing slashes: "/a/b/" gives "b", "/" gives "/",
// "" gives "".
std::string_view lastPathComponent(std::string_view path);

// The path without its last component: "/a/b" gives "/a", "/a" and "/" give
// "/", "a" gives "".
std::string parentPath(std::string_view path);

// Expands a leading "~" (alone or before "/") to `home`, drops "." components,
// doubled and trailing slashes, and resolves ".." by text in absolute paths
// ("/.." stays "/"). Relative paths keep their "..".
std::string standardizePath(std::string_view path, std::string_view home);

}  // namespace app
