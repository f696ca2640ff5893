#include "server/JsonReply.hpp"

namespace server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, {{"error", message}});
}

void sendDatabaseUnavailable(httplib::Response& res) {
  // A database restart takes seconds; the programs' own back-off decides when
  // they come back, this is what the header offers any other client.
  res.set_header("Retry-After", "5");
  sendError(res, 503, "the database is unavailable; try again later");
}

}  // namespace server
