#include "app/core/account/ServerAnswers.hpp"

#include <nlohmann/json.hpp>

namespace app {
namespace {

using json = nlohmann::json;

std::optional<json> parseObject(std::string_view body) {
  if (body.empty()) return std::nullopt;
  json parsed = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<int64_t> int64Value(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX) return std::nullopt;
  return value.get<int64_t>();
}

int64_t intMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? 0 : int64Value(*it).value_or(0);
}

std::optional<std::string> textMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The object under "data", when there is one.
const json* dataObject(const json& obj) {
  auto it = obj.find("data");
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// data.<key>.text of the today-totals answer.
std::optional<std::string> totalText(const json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_object()) return std::nullopt;
  return textMember(*it, "text");
}

std::optional<int64_t> totalSeconds(const json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || !it->is_object()) return std::nullopt;
  auto secs = it->find("total_seconds");
  return secs == it->end() ? std::nullopt : int64Value(*secs);
}

}  // namespace

UploadAnswer readUploadAnswer(std::string_view body) {
  UploadAnswer answer;
  auto obj = parseObject(body);
  if (!obj) return answer;
  answer.accepted = intMember(*obj, "accepted");
  answer.duplicates = intMember(*obj, "duplicates");
  auto list = obj->find("rejected");
  if (list == obj->end() || !list->is_array()) return answer;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id == entry.end()) continue;
    auto rowID = int64Value(*id);
    if (!rowID) continue;
    std::string reason;
    if (auto r = entry.find("reason"); r != entry.end())
      // Text from the server may not be UTF-8; it is logged replaced, never thrown on.
      reason = r->is_string() ? r->get<std::string>()
                              : r->dump(-1, ' ', false, json::error_handler_t::replace);
    answer.rejected.push_back({*rowID, std::move(reason)});
  }
  return answer;
}

std::string readAccountEmail(std::string_view body) {
  auto obj = parseObject(body);
  const json* data = obj ? dataObject(*obj) : nullptr;
  return data ? textMember(*data, "email").value_or("") : "";
}

std::optional<std::string> readNameError(std::string_view body) {
  auto obj = parseObject(body);
  return obj ? textMember(*obj, "error") : std::nullopt;
}

TodayTotals readTodayTotals(std::string_view body) {
  auto obj = parseObject(body);
  const json* data = obj ? dataObject(*obj) : nullptr;
  if (!data) return {};
  return {totalText(*data, "grand_total"), totalText(*data, "all"),
          totalSeconds(*data, "grand_total"), totalSeconds(*data, "all")};
}

std::optional<LatestDownload> readLatestDownload(std::string_view body) {
  auto obj = parseObject(body);
  if (!obj) return std::nullopt;
  auto version = textMember(*obj, "version"), url = textMember(*obj, "url");
  if (!version || !url) return std::nullopt;
  return LatestDownload{*version, *url};
}

std::optional<GitHubRelease> readGitHubRelease(std::string_view body) {
  auto obj = parseObject(body);
  if (!obj) return std::nullopt;
  auto tag = textMember(*obj, "tag_name");
  if (!tag) return std::nullopt;
  return GitHubRelease{*tag, textMember(*obj, "html_url")};
}

}  // namespace app
