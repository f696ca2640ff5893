#pragma once
// The account key and the device id, the app's side. Every caller reads the
// files (the key file only when it is not the one last read, as its inode,
// size and times tell), so a key stored or cleared in the settings window, or
// edited by hand, is in effect for the very next request.

#include <string>
#include <string_view>

#include "app/core/Paths.hpp"

namespace app {

// Six groups of four user-perceived characters joined by hyphens, after
// trimming; empty pieces (doubled, leading or trailing hyphens) are dropped.
// The characters themselves are not restricted.
bool isPlausibleKey(std::string_view text);

// Reads vanto.key afresh and tests its trimmed content. A missing, unreadable
// or non-UTF-8 file counts as an empty key.
bool hasValidKey(const AppPaths& paths);

// The trimmed content of vanto.key ("" when missing or unreadable).
std::string readKey(const AppPaths& paths);

// Validates the trimmed text and writes it plus "\n", mode 0600. True when the
// file was written; an implausible key changes nothing.
bool storeKey(const AppPaths& paths, std::string_view text);

// Removes vanto.key; errors are ignored.
void clearKey(const AppPaths& paths);

// The device id from `device`, made (lowercase random UUID) and written 0600
// when the file is missing or blank. A failed write is ignored: the caller
// then gets a fresh id on every call.
std::string deviceID(const AppPaths& paths);

// The build's version, "dev" unless VANTO_VERSION was set.
const std::string& appVersion();

// Trims white space and line breaks the way the key and device readers do.
std::string_view trimKeyText(std::string_view text);

}  // namespace app
