#pragma once
// The CLI's own path goes into texts that other programs run: a shell script,
// a JavaScript module, Claude Code's hook command, an rc file. Each inserts it
// escaped for where it stands, so that an install path holding a space, a
// quote, a "$" or a backtick neither breaks the hook nor runs something else.
// An ordinary path comes out as it went in.

#include <string>
#include <string_view>

namespace cli::agent {

// For inside a single-quoted shell word: each ' becomes '\''.
std::string shellSingleQuotedContent(std::string_view s);

// One shell word: `s` itself when it holds only characters no shell treats
// specially, else `s` single-quoted.
std::string shellWord(std::string_view s);

// One double-quoted shell word, "\", "\"", "$" and "`" escaped; for an
// ordinary path the same as Go's %q.
std::string shellDoubleQuoted(std::string_view s);

// For inside a double-quoted JavaScript string literal.
std::string jsStringContent(std::string_view s);

// What an installed `text` holds where `templ` has `placeholder` (its first
// one), found by the rest of that line of the template around it; "" when
// `text` has no such line.
std::string placeholderValue(std::string_view text, std::string_view templ,
                             std::string_view placeholder);

// Every occurrence of `placeholder` in `text` replaced by `value`.
std::string replaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

}  // namespace cli::agent
