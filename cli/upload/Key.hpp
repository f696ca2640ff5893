#pragma once
// The CLI's test of a tessel key's shape. Stricter than the app's on purpose
// of history: pieces are counted in bytes and empty pieces are kept, so a
// stray hyphen or a non-ASCII character makes the key implausible here.

#include <string_view>

namespace cli::upload {

// Six pieces of exactly four bytes joined by "-", after trimming white space.
bool isPlausibleKey(std::string_view text);

}  // namespace cli::upload
