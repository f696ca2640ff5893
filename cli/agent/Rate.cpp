#include "cli/agent/Rate.hpp"

// The one-shot and EVP digests start OpenSSL's provider machinery, which costs
// milliseconds on every prompt of every shell; the plain SHA-1 context does
// not. It is deprecated in OpenSSL 3 but still part of it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "cli/store/Paths.hpp"
#include "common/Files.hpp"

namespace cli::agent {
namespace {

struct RateState {
  int64_t lastHeartbeatAt = 0;
  std::string lastEntity;
};

bool readState(const std::string& key, RateState* state) {
  std::string err, path = rateFile(key, &err);
  if (path.empty()) return false;
  std::string text;
  if (!common::readFilePrefix(path, 64 * 1024, &text, &err)) return false;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return false;
  if (auto it = j.find("lastHeartbeatAt"); it != j.end()) {
    if (!it->is_number_integer()) return false;
    state->lastHeartbeatAt = it->get<int64_t>();
  }
  if (auto it = j.find("lastEntity"); it != j.end()) {
    if (!it->is_string()) return false;
    state->lastEntity = it->get<std::string>();
  }
  return true;
}

}  // namespace

std::string rateFile(const std::string& key, std::string* err) {
  std::string dir = store::StateDir(err);
  if (dir.empty()) return "";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA_CTX ctx;
  SHA1_Init(&ctx);
  SHA1_Update(&ctx, key.data(), key.size());
  SHA1_Final(digest, &ctx);
  static const char kHex[] = "0123456789abcdef";
  std::string name = "beat-";
  for (int i = 0; i < 4; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 0xf]);
  }
  return common::joinPath(dir, name + ".json");
}

bool ShouldSend(const std::string& key, const std::string& entity, bool force, int64_t now) {
  if (force) return true;
  RateState state;
  if (!readState(key, &state)) return true;
  if (!entity.empty() && entity != state.lastEntity) return true;
  return now - state.lastHeartbeatAt >= kRateWindowSecs;
}

void MarkSent(const std::string& key, const std::string& entity, int64_t now) {
  std::string err, path = rateFile(key, &err);
  if (path.empty()) return;
  nlohmann::ordered_json j;
  j["lastHeartbeatAt"] = now;
  if (!entity.empty()) j["lastEntity"] = entity;
  // A folder name that is not UTF-8 is written with replacement characters
  // (it then never matches, so such a folder is simply not rate-limited).
  std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Replaced whole, so that a concurrent reader never sees half a file.
  common::writeFileAtomic(path, text, 0644, &err, common::Sync::none);
}

}  // namespace cli::agent
