#include "cli/agent/JsonTrim.hpp"
#include "cli/agent/testing/TrimReference.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

namespace cli::agent {
namespace {
using nlohmann::json;

constexpr KeptMember kArgs[] = {{"path"}};
constexpr KeptMember kCall[] = {{"name"}, {"args", kArgs}};
constexpr KeptMember kKeep[] = {{"id"}, {"calls", kCall}};

TEST(JsonTrim, KeepsOnlyTheNamedMembers) {
  struct Case {
    const char* line;
    const char* kept;
  } cases[] = {
      {R"({"id":"a","big":"xx","n":1,"o":{"id":"inner"}})", R"({"id":"a"})"},
      {R"({"calls":[{"name":"w","args":{"path":"/p","content":"x"},"result":[1]},"s",3,null]})",
       R"({"calls":[{"name":"w","args":{"path":"/p"}},"s",3,null]})"},
      {R"({"calls":"text","id":{"kept": [1, "whole"]}})",
       R"({"calls":"text","id":{"kept": [1, "whole"]}})"},
      // Quotes behind an odd run of backslashes are inside the string.
      {R"({"x":"a\"b\\","id":"c\\\"d","y":"\\\\"})", R"({"id":"c\\\"d"})"},
      {R"({"id":"1","id":"2"})", R"({"id":"1","id":"2"})"},
      // Keys are compared as written, as the readers compare them.
      {R"({"i\u0064":"x"})", R"({})"},
      {" \t{ \"id\" : \"a\" , \"calls\" : [ ] }\r", R"({"id":"a","calls":[]})"},
      {R"({"n":-1.5e+3,"t":true,"f":false,"z":null,"e":{},"a":[[]]})", R"({})"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(trimJsonObject(c.line, kKeep, &out)) << c.line;
    EXPECT_EQ(out, c.kept) << c.line;
  }
}

TEST(JsonTrim, LeavesToTheParserWhatItIsNotSureOf) {
  std::string deep = std::string(300, '[') + std::string(300, ']');
  const std::string lines[] = {
      "",
      "[]",
      R"("id")",
      R"({"id":"a)",
      R"({"x":"a\"})",
      R"({"id":1)",
      R"({"id":1}})",
      R"({"id":1} x)",
      R"({"id" 1})",
      R"({"id":})",
      R"({"id":1 "x":2})",
      R"({"id":1,})",
      R"({,})",
      R"({"x":[1}})",
      R"({"x":[1,]})",
      R"({"x":tru})",
      R"({"x":nan})",
      R"({id:1})",
      R"({"x":)" + deep + "}",
  };
  for (const auto& line : lines) {
    std::string out;
    EXPECT_FALSE(trimJsonObject(line, kKeep, &out)) << line;
  }
}

// Random objects whose strings are full of what ends or escapes a string.
json generate(std::mt19937& rng, int depth) {
  const char* keys[] = {"id", "calls", "name", "args", "path", "x", "a\"b", "c\\"};
  const std::string pieces[] = {"\"", "\\", "\\\"", "\n", "\x01", "é", "{", "]", ",", "text"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto str = [&] {
    std::string s;
    for (size_t n = pick(6); n > 0; --n) s += pieces[pick(std::size(pieces))];
    return s;
  };
  size_t kind = depth >= 4 ? pick(3) : pick(5);
  if (kind == 0) return str();
  if (kind == 1) return json(static_cast<int>(rng() % 2000) - 1000);
  if (kind == 2) return pick(2) ? json(nullptr) : json(pick(2) == 1);
  if (kind == 3) {
    json a = json::array();
    for (size_t n = pick(4); n > 0; --n) a.push_back(generate(rng, depth + 1));
    return a;
  }
  json o = json::object();
  for (size_t n = pick(5); n > 0; --n) o[keys[pick(std::size(keys))]] = generate(rng, depth + 1);
  return o;
}

TEST(JsonTrim, AgreesWithAFullParse) {
  std::mt19937 rng(29);
  for (int i = 0; i < 3000; ++i) {
    json doc = json::object();
    doc[i % 2 ? "calls" : "id"] = generate(rng, 0);
    for (size_t n = rng() % 4; n > 0; --n) doc["x" + std::to_string(n)] = generate(rng, 1);
    const std::string line = doc.dump(i % 3 == 0 ? 1 : -1);
    std::string out;
    ASSERT_TRUE(trimJsonObject(line, kKeep, &out)) << line;
    EXPECT_EQ(json::parse(out), cli::agent::testing::trimReference(doc, kKeep)) << line << "\n"
                                                                                << out;
  }
}

}  // namespace
}  // namespace cli::agent
