// The JSON trim on arbitrary bytes: it must never read outside the line, and
// of every object a full parse accepts it must keep what a filter of the
// parsed object keeps.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "cli/agent/JsonTrim.hpp"
#include "cli/agent/testing/TrimReference.hpp"

namespace {
using cli::agent::KeptMember;
using nlohmann::json;

constexpr KeptMember kArgs[] = {{"path"}};
constexpr KeptMember kCall[] = {{"name"}, {"args", kArgs}};
constexpr KeptMember kKeep[] = {{"id"}, {"calls", kCall}};

int depth(const json& v) {
  int d = 0;
  if (v.is_structured())
    for (const auto& e : v) d = std::max(d, depth(e));
  return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string out;
  bool trimmed = cli::agent::trimJsonObject(line, kKeep, &out);
  // nlohmann takes a NUL for the end of its input.
  if (line.find('\0') != std::string_view::npos) return 0;
  json doc = json::parse(line, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || depth(doc) > 200) return 0;
  if (!trimmed) std::abort();  // a well-formed object the walk refused
  json kept = json::parse(out, nullptr, false);
  if (kept.is_discarded() || kept != cli::agent::testing::trimReference(doc, kKeep)) std::abort();
  return 0;
}
