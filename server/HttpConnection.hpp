#pragma once
// One connection of HttpServer, from accept to close: it waits for a
// request, reads its head, asks the route's check, reads the body up to the
// route's limit, hands the request to its lane's workers and writes the
// answer, each step under a deadline; then it waits for the next request or
// closes. Internal to the engine.

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "server/ConnectionLimits.hpp"
#include "server/HttpServer.hpp"

namespace server::http_engine {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

class Connection;

// What every connection of one server shares.
struct Engine {
  Engine(const Router& router, const HttpLimits& limits, int apiWorkers, int pageWorkers);

  net::thread_pool& lane(Lane l) { return l == Lane::pages ? pages : api; }

  // The connections alive, for stop() to reach them; drained once it is empty.
  std::list<std::weak_ptr<Connection>>::iterator enlist(const std::shared_ptr<Connection>& c);
  void discharge(std::list<std::weak_ptr<Connection>>::iterator it);

  const Router& router;
  const HttpLimits limits;
  // The largest body any route takes: the parser's limit until the route is known.
  const size_t largestBody;
  ConnectionLimits places;
  net::thread_pool api;
  net::thread_pool pages;
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::condition_variable changed;
  std::list<std::weak_ptr<Connection>> alive;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Unless `admission` is ok the connection holds no place in Engine::places
  // and only says why it is refused before it closes. `fromBacklog`: taken
  // from the listen queue after stop(), so its request is on the way.
  Connection(Engine& engine, tcp::socket socket, std::string peer, Admission admission,
             bool fromBacklog);
  ~Connection();

  void start();
  // From any thread: runs stop() on the connection's own strand.
  void requestStop();
  // The server stops: a connection waiting with nothing received closes now;
  // one with a request under way answers it and then closes.
  void stop();

 private:
  enum class Stage { waiting, reading, working, writing, closing };

  void refuse();
  void waitForRequest();
  void readHead();
  void onHead();
  void readBody();
  void readMore();
  void dispatch();
  void send(httplib::Response res, bool close);
  void answerAndClose(int status, const std::string& message);
  void linger();
  void discard();
  void close();

  httplib::Request requestFromHead() const;

  Engine& engine_;
  beast::tcp_stream stream_;
  const std::string peer_;
  const Admission admission_;
  const bool fromBacklog_;
  std::list<std::weak_ptr<Connection>>::iterator enlisted_;
  bool isEnlisted_ = false;

  Stage stage_ = Stage::waiting;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  const Route* route_ = nullptr;
  httplib::Request request_;
  std::chrono::steady_clock::time_point bodyDeadline_;
  std::shared_ptr<void> out_;  // the message being written
};

}  // namespace server::http_engine
