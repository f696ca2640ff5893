#include "server/HttpConnection.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace server::http_engine {
namespace {

using namespace std::chrono_literals;

// After the last answer of a connection that had more to send (a body cut
// short, a refusal), what it still sends is read and dropped for this long
// before closing: closing with unread data resets the connection, and the
// reset can reach the peer before it has read our answer.
constexpr auto kLinger = 1s;
// A connection taken from the listen queue while stopping had its request on
// the way; it gets this long for the first byte.
constexpr auto kBacklogGrace = 1s;

bool isParseError(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

}  // namespace

Engine::Engine(const Router& router, const HttpLimits& limits, int apiWorkers, int pageWorkers)
    : router(router),
      limits(limits),
      largestBody(router.largestBody()),
      places(limits.maxConnections, limits.maxPerPeer),
      api(static_cast<size_t>(apiWorkers)),
      pages(static_cast<size_t>(pageWorkers)) {}

std::list<std::weak_ptr<Connection>>::iterator Engine::enlist(
    const std::shared_ptr<Connection>& c) {
  std::lock_guard lock(mu);
  return alive.insert(alive.end(), c);
}

void Engine::discharge(std::list<std::weak_ptr<Connection>>::iterator it) {
  {
    std::lock_guard lock(mu);
    alive.erase(it);
  }
  changed.notify_all();
}

Connection::Connection(Engine& engine, tcp::socket socket, std::string peer, Admission admission,
                       bool fromBacklog)
    : engine_(engine),
      stream_(std::move(socket)),
      peer_(std::move(peer)),
      admission_(admission),
      fromBacklog_(fromBacklog) {}

Connection::~Connection() {
  if (admission_ != Admission::ok) return;
  engine_.places.give(peer_);
  if (isEnlisted_) engine_.discharge(enlisted_);
}

void Connection::start() {
  if (admission_ == Admission::ok) {
    enlisted_ = engine_.enlist(shared_from_this());
    isEnlisted_ = true;
  }
  net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
    if (self->admission_ != Admission::ok) return self->refuse();
    beast::error_code ec;
    self->stream_.socket().set_option(tcp::no_delay(true), ec);
    self->waitForRequest();
  });
}

void Connection::requestStop() {
  net::post(stream_.get_executor(), [self = shared_from_this()] { self->stop(); });
}

void Connection::stop() {
  if (stage_ != Stage::waiting || buffer_.size() > 0 || fromBacklog_) return;
  beast::error_code ec;
  if (stream_.socket().available(ec) > 0 && !ec) return;  // a request has arrived: answer it
  close();
}

void Connection::refuse() {
  static const std::string kServerFull =
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nContent-Type: application/json\r\n"
      "Content-Length: 31\r\nConnection: close\r\n\r\n{\"error\":\"the server is busy\"}\n";
  static const std::string kPeerFull =
      "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 5\r\nContent-Type: application/json\r\n"
      "Content-Length: 45\r\nConnection: close\r\n\r\n"
      "{\"error\":\"too many connections from one peer\"}";
  const std::string& text = admission_ == Admission::serverFull ? kServerFull : kPeerFull;
  stage_ = Stage::writing;
  stream_.expires_after(kLinger);
  net::async_write(stream_, net::buffer(text),
                   [self = shared_from_this()](beast::error_code, size_t) { self->linger(); });
}

void Connection::waitForRequest() {
  stage_ = Stage::waiting;
  parser_.reset();
  route_ = nullptr;
  request_ = httplib::Request();
  if (buffer_.size() > 0) return readHead();  // the next request came with the last
  std::chrono::milliseconds wait = engine_.limits.idle;
  if (engine_.stopping) {
    beast::error_code ec;
    if (!fromBacklog_ && stream_.socket().available(ec) == 0) return close();
    wait = std::min<std::chrono::milliseconds>(wait, kBacklogGrace);
  }
  stream_.expires_after(wait);
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](beast::error_code ec, size_t n) {
                            self->buffer_.commit(n);
                            if (ec && n == 0) return self->close();
                            self->readHead();
                          });
}

void Connection::readHead() {
  stage_ = Stage::reading;
  parser_.emplace();
  parser_->header_limit(static_cast<uint32_t>(engine_.limits.maxHead));
  parser_->body_limit(engine_.largestBody);
  // One deadline for the whole head, so that a peer trickling a line at a
  // time cannot hold the connection longer than an honest slow one.
  stream_.expires_after(engine_.limits.head);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec == http::error::header_limit)
                              return self->answerAndClose(431, "the request's head is too large");
                            if (ec == http::error::body_limit)
                              return self->answerAndClose(413, "the body is too large");
                            if (ec && isParseError(ec))
                              return self->answerAndClose(400, "malformed request");
                            if (ec) return self->close();
                            self->onHead();
                          });
}

httplib::Request Connection::requestFromHead() const {
  const auto& head = parser_->get();
  httplib::Request r;
  r.method = std::string(head.method_string());
  r.target = std::string(head.target());
  size_t q = r.target.find('?');
  r.path = httplib::detail::decode_url(r.target.substr(0, q), false);
  if (q != std::string::npos) httplib::detail::parse_query_text(r.target.substr(q + 1), r.params);
  r.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : head)
    r.headers.emplace(std::string(field.name_string()), std::string(field.value()));
  beast::error_code ec;
  r.remote_addr = peer_;
  tcp::endpoint remote = stream_.socket().remote_endpoint(ec);
  if (!ec) r.remote_port = remote.port();
  tcp::endpoint local = stream_.socket().local_endpoint(ec);
  if (!ec) {
    r.local_addr = local.address().to_string();
    r.local_port = local.port();
  }
  return r;
}

void Connection::onHead() {
  request_ = requestFromHead();
  route_ = engine_.router.find(request_.method, request_.path);
  const bool bodyless = parser_->is_done();
  if (!route_) {
    httplib::Response res;
    engine_.router.refuse(request_, res, 404, "not found");
    return send(std::move(res), !bodyless);
  }
  auto length = parser_->content_length();
  if (length && *length > route_->options.maxBody)
    return answerAndClose(413, "the body is too large");
  parser_->body_limit(route_->options.maxBody);
  if (!route_->options.admit) return readBody();
  // The check may ask the store: a worker's job, like the handler's.
  stage_ = Stage::working;
  net::post(engine_.lane(route_->options.lane), [self = shared_from_this(), bodyless] {
    auto res = std::make_shared<httplib::Response>();
    bool ok = self->engine_.router.admit(*self->route_, self->request_, *res);
    net::post(self->stream_.get_executor(), [self, res, ok, bodyless] {
      if (!ok) return self->send(std::move(*res), !bodyless);
      self->readBody();
    });
  });
}

void Connection::readBody() {
  stage_ = Stage::reading;
  if (parser_->is_done()) return dispatch();
  const auto& head = parser_->get();
  auto expect = head.find(http::field::expect);
  if (expect != head.end() && beast::iequals(expect->value(), "100-continue")) {
    // The peer waits for our word before it sends the body.
    auto proceed = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
    out_ = proceed;
    stream_.expires_after(engine_.limits.write);
    http::async_write(stream_, *proceed, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return self->close();
      self->bodyDeadline_ = std::chrono::steady_clock::now() + self->engine_.limits.body;
      self->readMore();
    });
    return;
  }
  bodyDeadline_ = std::chrono::steady_clock::now() + engine_.limits.body;
  readMore();
}

void Connection::readMore() {
  if (parser_->is_done()) return dispatch();
  stream_.expires_at(
      std::min(std::chrono::steady_clock::now() + engine_.limits.bodyStall, bodyDeadline_));
  http::async_read_some(stream_, buffer_, *parser_,
                        [self = shared_from_this()](beast::error_code ec, size_t) {
                          if (ec == http::error::body_limit)
                            return self->answerAndClose(413, "the body is too large");
                          if (ec && isParseError(ec))
                            return self->answerAndClose(400, "malformed body");
                          if (ec) return self->close();
                          self->readMore();
                        });
}

void Connection::dispatch() {
  stage_ = Stage::working;
  out_.reset();
  request_.body = std::move(parser_->get().body());
  const bool keepAlive = parser_->get().keep_alive();
  net::post(engine_.lane(route_->options.lane), [self = shared_from_this(), keepAlive] {
    auto res = std::make_shared<httplib::Response>();
    self->engine_.router.answer(*self->route_, self->request_, *res);
    net::post(self->stream_.get_executor(), [self, res, keepAlive] {
      self->send(std::move(*res), !keepAlive || self->engine_.stopping);
    });
  });
}

void Connection::answerAndClose(int status, const std::string& message) {
  if (parser_ && parser_->is_header_done() && request_.method.empty()) request_ = requestFromHead();
  httplib::Response res;
  engine_.router.refuse(request_, res, status, message);
  send(std::move(res), true);
}

void Connection::send(httplib::Response res, bool close) {
  stage_ = Stage::writing;
  close = close || engine_.stopping;
  auto out = std::make_shared<http::response<http::string_body>>();
  out->version(11);
  // A status line holds three digits; anything else is our own fault.
  out->result(res.status >= 100 && res.status <= 999 ? static_cast<unsigned>(res.status) : 500u);
  for (const auto& [name, value] : res.headers)
    if (!beast::iequals(name, "Content-Length") && !beast::iequals(name, "Connection"))
      out->insert(name, value);
  out->body() = std::move(res.body);
  out->keep_alive(!close);
  out->prepare_payload();
  if (request_.method == "HEAD") out->body().clear();  // the length stays that of the GET
  out_ = out;
  stream_.expires_after(engine_.limits.write);
  http::async_write(stream_, *out,
                    [self = shared_from_this(), close](beast::error_code ec, size_t) {
                      self->out_.reset();
                      if (ec) return self->close();
                      if (close) return self->linger();
                      self->waitForRequest();
                    });
}

void Connection::linger() {
  stage_ = Stage::closing;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream_.expires_after(kLinger);
  discard();
}

void Connection::discard() {
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(64 << 10),
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) return self->close();
                            self->discard();
                          });
}

void Connection::close() {
  stage_ = Stage::closing;
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
}

}  // namespace server::http_engine
