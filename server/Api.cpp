#include "server/Api.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "common/Text.hpp"
#include "server/Dashboard.hpp"
#include "server/Export.hpp"
#include "server/Heartbeats.hpp"
#include "server/JsonReply.hpp"
#include "server/Secrets.hpp"
#include "server/Today.hpp"

namespace server {
namespace {

using json = nlohmann::json;

constexpr size_t kMaxBatch = 500;
// A 500-row upload is some 300 KB; anything beyond this is not one of ours.
constexpr size_t kMaxUpload = 16 << 20;

}  // namespace

std::string keyFromAuthorization(const std::string& header) {
  const std::string prefix = "Basic ";
  if (!common::startsWith(header, prefix)) return "";
  std::string encoded = header.substr(prefix.size());
  if (encoded.empty() || encoded.size() % 4 != 0) return "";
  std::string decoded(encoded.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  if (n < 0) return "";
  // EVP_DecodeBlock counts the bytes the padding stands for; drop them.
  size_t pad = encoded.size() - common::trimChars(encoded, "=").size();
  if (encoded.front() == '=') return "";
  decoded.resize(static_cast<size_t>(n) - pad);
  return decoded;
}

Api::Api(Storage& storage, Latest latest) : storage_(storage), latest_(std::move(latest)) {}

void Api::route(Router& http, const Wrap& wrap) {
  auto add = [&](const char* method, const char* path,
                 void (Api::*handler)(const httplib::Request&, httplib::Response&),
                 RouteOptions options) {
    Handler h = [this, handler](const httplib::Request& req, httplib::Response& res) {
      (this->*handler)(req, res);
    };
    http.add(method, path, wrap ? wrap(h) : h, std::move(options));
  };
  // A body is read only for a key we know: a stranger's upload costs us its
  // head. The test controls must see every request whole, key or not.
  RouteOptions keyFirst = http.defaults();
  if (!wrap)
    keyFirst.admit = [this](const httplib::Request& req, httplib::Response& res) {
      return authorize(req, res).has_value();
    };
  RouteOptions upload = keyFirst;
  upload.maxBody = kMaxUpload;
  add("POST", "/api/v1/users/current/heartbeats.bulk", &Api::upload, upload);
  add("GET", "/api/v1/users/current", &Api::currentUser, http.defaults());
  add("PUT", "/api/v1/users/current/profile", &Api::profile, keyFirst);
  add("GET", "/api/v1/users/current/statusbar/today", &Api::today, http.defaults());
  // A year of rows takes a while: on the pages' workers, never holding up uploads.
  RouteOptions report = http.defaults();
  report.lane = Lane::pages;
  add("GET", "/api/v1/users/current/report", &Api::report, report);
  add("GET", "/downloads/latest.json", &Api::latestDocument, http.defaults());
}

void Api::setLatest(const Latest& latest) {
  std::lock_guard lock(mu_);
  latest_ = latest;
}

Latest Api::latest() {
  std::lock_guard lock(mu_);
  return latest_;
}

std::optional<Caller> Api::authorize(const httplib::Request& req, httplib::Response& res) {
  std::string key = keyFromAuthorization(req.get_header_value("Authorization"));
  Found<Caller> caller;
  if (!key.empty()) caller = storage_.callerByKey(secretHash(key));
  if (caller.failed()) {
    sendDatabaseUnavailable(res);
    return std::nullopt;
  }
  if (!caller) {
    sendError(res, 401, "unknown key");
    return std::nullopt;
  }
  return *caller;
}

void Api::upload(const httplib::Request& req, httplib::Response& res) {
  auto caller = authorize(req, res);
  if (!caller) return;
  Batch batch;
  switch (readBatch(req.body, kMaxBatch, &batch)) {
    case BatchShape::notArray:
      return sendError(res, 400, "the body is not a JSON array");
    case BatchShape::empty:
      return sendError(res, 400, "the batch is empty");
    case BatchShape::tooLarge:
      return sendError(res, 413,
                       "at most " + std::to_string(kMaxBatch) + " heartbeats per request");
    case BatchShape::ok:
      break;
  }
  Ingested result;
  std::string err;
  // Storing has no failure of the caller's making: refused rows are answered
  // per row, so whatever is left is the store's. Its message stays here: a
  // database's error may quote the values of a row.
  if (!storage_.ingest(*caller, req.get_header_value("X-Device-Id"), batch, &result, &err))
    return sendDatabaseUnavailable(res);
  json rejected = json::array();
  for (const Rejection& r : result.rejected) {
    json entry = {{"reason", r.reason}};
    if (r.id) entry["id"] = *r.id;
    rejected.push_back(std::move(entry));
  }
  sendJson(
      res, 202,
      {{"accepted", result.accepted}, {"duplicates", result.duplicates}, {"rejected", rejected}});
}

void Api::currentUser(const httplib::Request& req, httplib::Response& res) {
  auto caller = authorize(req, res);
  if (!caller) return;
  sendJson(res, 200,
           {{"data", {{"email", caller->user.email}, {"display_name", caller->user.name}}}});
}

void Api::profile(const httplib::Request& req, httplib::Response& res) {
  auto caller = authorize(req, res);
  if (!caller) return;
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string())
    return sendError(res, 400, "the body must be an object with a name");
  std::string name(common::trimSpace(body["name"].get<std::string>()));
  if (name.empty()) return sendError(res, 400, "the name must not be empty");
  if (common::codePoints(name) > kMaxNameCharacters)
    return sendError(
        res, 400, "the name must be at most " + std::to_string(kMaxNameCharacters) + " characters");
  switch (storage_.setName(caller->user.id, name)) {
    case Outcome::taken:
      return sendError(res, 409, "that name is taken");
    case Outcome::failed:
    case Outcome::missing:
      return sendDatabaseUnavailable(res);
    case Outcome::ok:
      break;
  }
  sendJson(res, 200, {{"data", {{"email", caller->user.email}, {"display_name", name}}}});
}

void Api::today(const httplib::Request& req, httplib::Response& res) {
  auto caller = authorize(req, res);
  if (!caller) return;
  Day day = localDay(req.get_param_value("timezone"), static_cast<int64_t>(std::time(nullptr)));
  Found<std::vector<StoredRow>> rows = storage_.rows(
      caller->user.id, static_cast<double>(day.start) - kLookBack, static_cast<double>(day.end));
  if (rows.failed()) return sendDatabaseUnavailable(res);
  Totals t = countDay(*rows, day);
  sendJson(res, 200,
           {{"data",
             {{"grand_total",
               {{"text", durationText(t.projectSeconds)}, {"total_seconds", t.projectSeconds}}},
              {"all", {{"text", durationText(t.allSeconds)}, {"total_seconds", t.allSeconds}}}}}});
}

void Api::report(const httplib::Request& req, httplib::Response& res) {
  auto caller = authorize(req, res);
  if (!caller) return;
  const std::string& zone = caller->user.timeZone;
  const Day today = localDay(zone, static_cast<int64_t>(std::time(nullptr)));
  auto param = [&](const char* name) { return req.get_param_value(name); };
  ExportFormat format = ExportFormat::json;
  if (!param("format").empty() && !parseExportFormat(param("format"), &format))
    return sendError(res, 400, "format must be csv or json");
  RangeChoice range = chooseRange(zone, param("from"), param("to"), today);
  if (!range.error.empty()) return sendError(res, 400, range.error);
  const std::vector<Day>& days = range.days;
  std::optional<Report> r = buildReport(
      [&](const RowVisitor& visit) {
        return storage_.scanRows(caller->user.id,
                                 static_cast<double>(days.front().start) - kLookBack,
                                 static_cast<double>(days.back().end), visit);
      },
      days);
  if (!r) return sendDatabaseUnavailable(res);
  ExportFile file = exportFile(*r, format, zone, param("project"));
  res.status = 200;
  res.set_content(file.body, file.contentType);
}

void Api::latestDocument(const httplib::Request&, httplib::Response& res) {
  Latest l = latest();
  sendJson(res, 200, {{"version", l.version}, {"url", l.url}});
}

}  // namespace server
