#include "server/Router.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace server {
namespace {

// Every answer, a handler's, a refusal or a failure, passes through finish.
TEST(Router, EveryAnswerIsFinishedAndAThrowingHandlerIs500) {
  Router router;
  int finished = 0;
  router.setFinish([&](const httplib::Request&, httplib::Response& res) {
    ++finished;
    res.set_header("X-Finished", "yes");
  });
  router.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.body = "ok"; });
  router.Get("/throws", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Half", "done");
    throw std::runtime_error("boom");
  });
  RouteOptions keyed;
  keyed.admit = [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    return false;
  };
  router.add(
      "POST", "/keyed", [](const httplib::Request&, httplib::Response&) {}, keyed);

  httplib::Request req;
  httplib::Response ok;
  router.answer(*router.find("GET", "/ok"), req, ok);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ok");

  httplib::Response failed;
  router.answer(*router.find("GET", "/throws"), req, failed);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"error":"internal error"})");
  EXPECT_FALSE(failed.has_header("X-Half")) << "nothing of the half-made answer";

  httplib::Response refused;
  EXPECT_FALSE(router.admit(*router.find("POST", "/keyed"), req, refused));
  EXPECT_EQ(refused.status, 401);

  httplib::Response missing;
  router.refuse(req, missing, 404, "not found");
  for (const auto* res : {&ok, &failed, &refused, &missing})
    EXPECT_EQ(res->get_header_value("X-Finished"), "yes");
  EXPECT_EQ(finished, 4);

  EXPECT_EQ(router.find("HEAD", "/ok"), router.find("GET", "/ok"));
  EXPECT_EQ(router.find("POST", "/ok"), nullptr);
  EXPECT_EQ(router.find("HEAD", "/keyed"), nullptr);
}

}  // namespace
}  // namespace server
