#pragma once
// An upload body taken apart without a parser, for the bodies the fast parser
// refuses. A row nested without end, or holding bytes that are not UTF-8, must
// cost only its own refusal, never the whole upload, and must never reach a
// recursive parser or writer: a value nested 100,000 deep overflows the stack
// of nlohmann's dump(). Both functions are one pass over the bytes, without
// recursion.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The deepest nesting an upload may have, counting its array as the first
// level: the rows are the second, and a row the programs send holds plain
// values only. The rest is room for what a later version may add.
inline constexpr size_t kMaxNesting = 16;

// The texts of the elements of the JSON array `body` (white space and a
// leading UTF-8 byte-order mark allowed around it), or none when `body` is not
// an array. Only strings and brackets are recognised: each text must still be
// parsed, and a bracket of the wrong kind inside one is found only then.
std::optional<std::vector<std::string_view>> arrayElements(std::string_view body);

// One element's text made safe to parse. Counting the upload's array as the
// first level, a value nested deeper than `maxNesting` becomes null, and a byte
// of a string that does not belong to a UTF-8 sequence becomes U+FFFD.
// `problem` names the first change, in words a refusal can carry ("title is
// not valid UTF-8"); "" when the text came through unchanged.
struct SafeElement {
  std::string text;
  std::string problem;
};
SafeElement safeElement(std::string_view element, size_t maxNesting = kMaxNesting);

}  // namespace server
