#include "cli/agent/ClaudeOffsets.hpp"

#include <nlohmann/json.hpp>

#include "cli/store/Paths.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

std::string offsetsPath(const std::string& name, std::string* err) {
  std::string dir = store::StateDir(err);
  if (dir.empty()) return "";
  return common::joinPath(dir, name + ".json");
}

}  // namespace

Offsets loadOffsetsFrom(const std::string& path) {
  Offsets out;
  std::string text;
  if (!common::readFile(path, &text, nullptr)) return out;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it.value().is_number_integer()) out[it.key()] = it.value().get<int64_t>();
  }
  return out;
}

bool saveOffsetsTo(const std::string& path, const Offsets& offsets, std::string* err) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : offsets) j[k] = v;
  // A path that is not UTF-8 is stored with U+FFFD in place of the bad bytes
  // rather than failing the whole save.
  std::string text = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return common::writeFileAtomic(path, text, 0644, err, common::Sync::none);
}

Offsets LoadAgentOffsets(const std::string& name) {
  std::string err;
  std::string path = offsetsPath(name, &err);
  if (path.empty()) return {};
  return loadOffsetsFrom(path);
}

bool SaveAgentOffsets(const std::string& name, const Offsets& offsets, std::string* err) {
  std::string path = offsetsPath(name, err);
  if (path.empty()) return false;
  return saveOffsetsTo(path, offsets, err);
}

Offsets LoadOffsets() {
  return LoadAgentOffsets("claude-offsets");
}

bool SaveOffsets(const Offsets& offsets, std::string* err) {
  return SaveAgentOffsets("claude-offsets", offsets, err);
}

}  // namespace cli::agent
