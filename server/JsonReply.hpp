#pragma once
// The JSON answers of the API routes: a body, or {"error": message}. Never
// cached: they carry keys, links and an account's own figures.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, const std::string& message);

}  // namespace server
