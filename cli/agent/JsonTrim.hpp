#pragma once
// A JSON line cut down to the members a reader looks at, before it is parsed.
//
// Some agents' lines are mostly bytes no reader needs: a Gemini CLI record of
// a tool call carries the file written, the tool's output and a diff, while
// the reader wants the tool's name, status and path. A full parse indexes
// every byte of them; this walk passes over a string with a vector scan for
// its closing quote and writes out only the members asked for, so that the
// parser then sees a line of a few hundred bytes.
//
// The walk checks the shape of what it drops (objects and arrays closed in
// turn, members and elements set apart, strings closed, nothing after the
// object), as the parser would; not the bytes inside the strings it drops
// (their UTF-8, raw control characters), which no reader looks at. A line it
// is not sure of is left to the parser whole, to be read or refused as ever.

#include <span>
#include <string>
#include <string_view>

namespace cli::agent {

// A member to keep: `key` as written in the line (escapes are not undone, as
// the readers compare keys). With `inside` empty its value is kept whole;
// otherwise, of an object only the members `inside` names are kept, of an
// array each element so, and any other value as it is.
struct KeptMember {
  std::string_view key;
  std::span<const KeptMember> inside = {};
};

// Writes to `*out` the object `line` holds with only the members `keep`
// names, in their order (a key written twice is kept twice). False, with
// `*out` unspecified, when `line` is not one object the walk is sure of.
bool trimJsonObject(std::string_view line, std::span<const KeptMember> keep, std::string* out);

}  // namespace cli::agent
