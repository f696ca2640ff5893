#pragma once
// Unicode text as the user sees it: user-perceived characters (grapheme
// clusters), white space, case and repairs of broken UTF-8. Window titles come
// from other programs, so everything here accepts any bytes and never fails.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Byte length of the first user-perceived character of `s` (0 when `s` is
// empty). An invalid byte counts as a character of its own.
size_t firstCharacterLength(std::string_view s);

// The scalar value when `character` (one user-perceived character) is exactly
// one Unicode scalar with nothing attached, else -1.
char32_t singleScalar(std::string_view character);
constexpr char32_t kNoScalar = static_cast<char32_t>(-1);

// UTF-8 of one scalar.
std::string utf8(char32_t scalar);

// Lower case, one scalar at a time (simple case mapping).
std::string lowercased(std::string_view s);

// Removes white space (tab and the Unicode space separators) at both ends.
std::string_view trimWhitespace(std::string_view s);
// Also removes line breaks (LF, VT, FF, CR, NEL, line and paragraph separators).
std::string_view trimWhitespaceAndNewlines(std::string_view s);

// Splits at every occurrence of `separator`, keeping empty pieces; text
// without the separator is one piece.
std::vector<std::string_view> splitOn(std::string_view s, std::string_view separator);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairedUtf8(std::string_view s);

}  // namespace app
