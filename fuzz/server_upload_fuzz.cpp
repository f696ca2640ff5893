// The account server's reading of an upload body, on arbitrary bytes: it never
// throws or recurses without bound, and every row it accepts is JSON within
// the bounds, fit to store.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/Heartbeats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  server::Batch batch;
  if (server::readBatch(body, 500, &batch) != server::BatchShape::ok) return 0;
  if (batch.rows.size() + batch.rejected.size() > 500) std::abort();
  for (const server::Heartbeat& h : batch.rows) {
    nlohmann::json row = nlohmann::json::parse(h.body, nullptr, false);
    if (!server::rejectReason(row).empty()) std::abort();
    if (h.id < server::kFirstId || h.durationMs < 0 || h.durationMs > server::kMaxDurationMs)
      std::abort();
    for (const std::string* text : {&h.entity, &h.project, &h.site, &h.tool, &h.branch})
      if (text->find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
