#pragma once
// Small text helpers shared by both programs. Where the two programs trim
// differently, each keeps its own rule; these are the building blocks.

#include <string>
#include <string_view>
#include <vector>

namespace common {

// ASCII white space: space, tab, line feed, carriage return, vertical tab, form feed.
bool isSpace(char c);

// Removes ASCII white space at both ends.
std::string_view trimSpace(std::string_view s);
// Removes every character found in `chars` at both ends.
std::string_view trimChars(std::string_view s, std::string_view chars);

// Splits at every occurrence of `sep`, keeping empty pieces ("a--b" gives "a", "", "b").
std::vector<std::string> split(std::string_view s, char sep);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// ASCII-only lower-casing; other bytes are left alone.
std::string asciiLower(std::string_view s);

// True when `s` is well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// The code points of well-formed UTF-8 `s` ("é" is one): what a person counts
// as characters, near enough for a length limit.
size_t codePoints(std::string_view s);

// A field of a CSV line: quoted (its quotes doubled) when it holds a comma, a
// quote or a line break, as RFC 4180 says; as it is otherwise.
std::string csvField(std::string_view s);

}  // namespace common
