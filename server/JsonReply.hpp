#pragma once
// The JSON answers of the API routes: a body, or {"error": message}. Never
// cached: they carry keys, links and an account's own figures.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace server {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, const std::string& message);
// The store could not answer: 503 with Retry-After. The programs take any
// answer but 401 and 202 as "try again later" and back off; a 401, or a 400
// or 500 that looks like a verdict, would make them give up on a good key.
void sendDatabaseUnavailable(httplib::Response& res);

}  // namespace server
