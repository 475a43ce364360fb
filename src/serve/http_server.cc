#include "serve/http_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "serve/routes.h"

namespace gris {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request's header, request line included, is at most this long.
constexpr size_t kMaxHeaderBytes = 8 * 1024;
constexpr size_t kMaxBodyBytes = 8 * 1024;
// A connection that sends no whole request for this long (idle between requests
// too) is closed, so that idle clients cannot keep the slots.
constexpr auto kRequestTimeout = std::chrono::seconds(20);
// An answer, or events, that the client has not taken in this long: it is gone.
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// A refused client, or one whose answer ends the connection, is given this long
// to take its answer and close.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
// The event stream says it is alive after this long without an event.
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// Events written at once to a client that fell behind.
constexpr size_t kEventBatchBytes = 64 * 1024;
// What the system may hold for an event stream's client that does not read: past
// it, the client falls behind and its events are dropped (at most a few hundred
// wait in this buffer, the rest in the events kept for all).
constexpr int kEventSendBufferBytes = 64 * 1024;
// The event streams are woken at most this often: a flood of receptions reaches
// the clients in batches, so that each wakes about a hundred times a second at most,
// not once a frame, while a lone event still goes out at once.
constexpr auto kEventPacing = std::chrono::milliseconds(8);
// Connections accepted only to be told 503, at once.
constexpr int kMaxRefusing = HttpServer::kMaxClients;

class Session;

// What every answer says besides its content: never cached, nothing loaded from
// anywhere but this server, its type to be believed, no referrer sent on.
template <class Header>
void SetCommonFields(Header& header, std::string_view content_type) {
  header.set(http::field::content_type, content_type);
  header.set(http::field::cache_control, kCacheControl);
  header.set("Content-Security-Policy", kContentSecurityPolicy);
  header.set("X-Content-Type-Options", "nosniff");
  header.set("Referrer-Policy", "no-referrer");
}

}  // namespace

class HttpServer::Impl {
 public:
  explicit Impl(LiveState& live) : live_(live) {}

  bool Listen(const ServedHost& served, std::string* error);
  void Run() { thread_ = std::thread([this] { io_.run(); }); }
  void Stop();
  // Any thread: wakes the event streams once, however many events come meanwhile.
  void OnEvent();

  LiveState& live_;
  ServedHost served_;
  // Server thread only. Declared before the io_context, so that they outlive the
  // sessions it may still hold when it goes.
  int open_ = 0;      // connections served
  int refusing_ = 0;  // connections being told 503
  std::vector<std::weak_ptr<Session>> sessions_;
  bool stopping_ = false;
  std::atomic<bool> wake_posted_{false};
  std::chrono::steady_clock::time_point last_wake_{};

  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer accept_retry_{io_};
  asio::steady_timer wake_timer_{io_};
  std::thread thread_;

 private:
  void Accept();
  void WakeEventStreams();
};

namespace {

// One client connection: requests answered in turn, until it asks for the event
// stream, after which it only gets events. All on the server's thread.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, HttpServer::Impl& server, bool refuse)
      : server_(server),
        refuse_(refuse),
        stream_(std::move(socket)),
        buffer_(kMaxHeaderBytes + kMaxBodyBytes + 1024),
        write_timer_(stream_.get_executor()),
        keep_alive_timer_(stream_.get_executor()) {
    ++(refuse_ ? server_.refusing_ : server_.open_);
  }
  ~Session() { --(refuse_ ? server_.refusing_ : server_.open_); }

  void Start() { ReadRequest(); }
  void PumpEvents();
  void Close();

 private:
  void ReadRequest();
  void OnRequest(beast::error_code error);
  void Answer(const Reply& reply, bool head, bool keep_alive);
  void Linger();
  void StartEvents();
  void WriteEvents(std::string text);
  void ArmKeepAlive();
  void WatchForClose();
  bool RequestLineTooLong() const;

  HttpServer::Impl& server_;
  const bool refuse_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<const std::string> body_owner_;
  std::shared_ptr<http::response<http::span_body<const char>>> response_;
  bool closed_ = false;
  // The event stream.
  bool streaming_ = false;
  bool writing_ = false;
  uint64_t cursor_ = 0;
  std::string out_;
  char discard_[256];
  asio::steady_timer write_timer_;
  asio::steady_timer keep_alive_timer_;
};

void Session::ReadRequest() {
  parser_.emplace();
  parser_->header_limit(kMaxHeaderBytes);
  // No route takes a body; a small one is read and dropped, so that a request with
  // one gets its proper answer (405 for a POST).
  parser_->body_limit(kMaxBodyBytes);
  stream_.expires_after(refuse_ ? kLingerTimeout : kRequestTimeout);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, size_t) {
                     self->OnRequest(error);
                   });
}

bool Session::RequestLineTooLong() const {
  const std::string_view read(static_cast<const char*>(buffer_.data().data()),
                              buffer_.data().size());
  return read.find("\r\n") == std::string_view::npos && read.find('\n') == std::string_view::npos;
}

void Session::OnRequest(beast::error_code error) {
  if (closed_) return;
  if (error == http::error::header_limit || error == http::error::buffer_overflow) {
    Answer(RequestLineTooLong() ? ErrorReply(414, "the address is too long")
                                : ErrorReply(431, "the request's header is too long"),
           false, false);
    return;
  }
  if (error == http::error::body_limit) {
    Answer(ErrorReply(413, "no page takes a body that large"), false, false);
    return;
  }
  if (error == http::error::end_of_stream || error == beast::error::timeout ||
      (error && error.category() != http::make_error_code(http::error::bad_target).category())) {
    Close();  // gone, idle, or a network error: nobody to answer
    return;
  }
  if (error) {
    Answer(ErrorReply(400, "malformed request"), false, false);
    return;
  }
  if (refuse_) {
    Answer(ErrorReply(503, "too many clients: at most 32 at once"), false, false);
    return;
  }
  const http::request<http::string_body>& request = parser_->get();
  if (request.count(http::field::host) > 1) {
    Answer(ErrorReply(400, "more than one Host header"), false, false);
    return;
  }
  std::string_view host;
  const auto found = request.find(http::field::host);
  if (found != request.end()) host = found->value();
  const RouteRequest route{request.method_string(), request.target(),
                           found != request.end() ? &host : nullptr};
  const Reply reply = Route(route, server_.served_, server_.live_);
  const bool head = request.method() == http::verb::head;
  if (reply.events && !head) {
    StartEvents();
  } else {
    Answer(reply, head, request.keep_alive() && !reply.close);
  }
}

void Session::Answer(const Reply& reply, bool head, bool keep_alive) {
  response_ = std::make_shared<http::response<http::span_body<const char>>>(
      static_cast<http::status>(reply.status), 11);
  http::response<http::span_body<const char>>& response = *response_;
  SetCommonFields(response, reply.content_type);
  if (reply.status == 405) response.set(http::field::allow, kAllowedMethods);
  if (reply.reception_index != 0) {
    response.set("X-Gris-Index", std::to_string(reply.reception_index));
  }
  response.keep_alive(keep_alive);
  if (head) {
    response.content_length(reply.body.size());
  } else {
    body_owner_ = reply.owned;
    response.body() = {reply.body.data(), reply.body.size()};
    response.prepare_payload();
  }
  stream_.expires_after(kWriteTimeout);
  http::async_write(stream_, response,
                    [self = shared_from_this(), keep_alive](beast::error_code error, size_t) {
                      self->response_.reset();
                      self->body_owner_.reset();
                      if (error) {
                        self->Close();
                      } else if (keep_alive) {
                        self->ReadRequest();
                      } else {
                        self->Linger();
                      }
                    });
}

// Ends the connection after an answer: no more is sent, and what the client still
// sends is read and dropped until it closes, so that its unread bytes do not reset
// the connection before it has read the answer.
void Session::Linger() {
  if (closed_) return;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTimeout);
  stream_.async_read_some(asio::buffer(discard_),
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (error) {
                              self->Close();
                            } else {
                              self->Linger();
                            }
                          });
}

void Session::StartEvents() {
  streaming_ = true;
  stream_.expires_never();
  beast::error_code ignored;
  stream_.socket().set_option(asio::socket_base::send_buffer_size(kEventSendBufferBytes), ignored);
  // Each event goes out as it is written: waiting to gather a full segment behind
  // the client's delayed acknowledgement would hold a reception back by tens of
  // milliseconds.
  stream_.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  http::response_header<> header;
  header.result(http::status::ok);
  header.version(11);
  SetCommonFields(header, "text/event-stream");
  header.set(http::field::connection, "close");
  std::ostringstream text;
  text << header;
  std::string first = text.str() + server_.live_.Subscribe(&cursor_);
  WatchForClose();
  WriteEvents(std::move(first));
}

// The event stream reads nothing more: a read that ends means the client is gone.
void Session::WatchForClose() {
  stream_.socket().async_read_some(
      asio::buffer(discard_), [self = shared_from_this()](beast::error_code error, size_t) {
        if (error) {
          self->Close();
        } else if (!self->closed_) {
          self->WatchForClose();
        }
      });
}

void Session::PumpEvents() {
  if (!streaming_ || writing_ || closed_) return;
  std::string text = server_.live_.TakeEvents(&cursor_, kEventBatchBytes);
  if (!text.empty()) WriteEvents(std::move(text));
}

void Session::WriteEvents(std::string text) {
  writing_ = true;
  out_ = std::move(text);
  write_timer_.expires_after(kWriteTimeout);
  write_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error && self->writing_) self->Close();  // the client took nothing for that long
  });
  asio::async_write(stream_.socket(), asio::buffer(out_),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      self->writing_ = false;
                      self->write_timer_.cancel();
                      if (error || self->closed_) {
                        self->Close();
                        return;
                      }
                      self->ArmKeepAlive();
                      self->PumpEvents();
                    });
}

void Session::ArmKeepAlive() {
  keep_alive_timer_.expires_after(kKeepAliveEvery);
  keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (error || self->closed_ || self->writing_) return;
    self->WriteEvents(": keep-alive\n\n");
  });
}

void Session::Close() {
  if (closed_) return;
  closed_ = true;
  write_timer_.cancel();
  keep_alive_timer_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

}  // namespace

bool HttpServer::Impl::Listen(const ServedHost& served, std::string* error) {
  const ServeAddress& address = served.address;
  const std::string where = Authority(address.host, address.port);
  beast::error_code failure;
  const asio::ip::address ip = asio::ip::make_address(address.host, failure);
  const tcp::endpoint endpoint(ip, address.port);
  if (!failure) acceptor_.open(endpoint.protocol(), failure);
#if !defined(_WIN32)
  // A port whose last connections are still closing can be listened on again at
  // once. (On Windows the same option would let another program share the port.)
  if (!failure) acceptor_.set_option(tcp::acceptor::reuse_address(true), failure);
#endif
  // Every interface means IPv4 too on IPv6's "::", whatever the system's default.
  if (!failure && ip.is_v6() && ip.is_unspecified()) {
    acceptor_.set_option(asio::ip::v6_only(false), failure);
  }
  if (!failure) acceptor_.bind(endpoint, failure);
  if (!failure) acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    *error = "cannot serve on " + where + ": " + failure.message();
    return false;
  }
  served_ = served;
  served_.address.port = acceptor_.local_endpoint(failure).port();
  Accept();
  return true;
}

void HttpServer::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (stopping_) return;
    if (error) {
      // Out of descriptors and the like: try again a little later, not at once.
      accept_retry_.expires_after(std::chrono::milliseconds(100));
      accept_retry_.async_wait([this](beast::error_code timer_error) {
        if (!timer_error && !stopping_) Accept();
      });
      return;
    }
    const bool refuse = open_ >= HttpServer::kMaxClients;
    if (!refuse || refusing_ < kMaxRefusing) {
      auto session = std::make_shared<Session>(std::move(socket), *this, refuse);
      std::erase_if(sessions_, [](const std::weak_ptr<Session>& s) { return s.expired(); });
      sessions_.push_back(session);
      session->Start();
    }
    Accept();
  });
}

void HttpServer::Impl::OnEvent() {
  if (wake_posted_.exchange(true)) return;
  asio::post(io_, [this] {
    const auto due = last_wake_ + kEventPacing;
    if (std::chrono::steady_clock::now() >= due) {
      WakeEventStreams();
      return;
    }
    // Events published until then are taken by that wake.
    wake_timer_.expires_at(due);
    wake_timer_.async_wait([this](beast::error_code error) {
      if (!error) WakeEventStreams();
    });
  });
}

void HttpServer::Impl::WakeEventStreams() {
  // Cleared first: an event published from here on asks for a wake of its own.
  wake_posted_ = false;
  last_wake_ = std::chrono::steady_clock::now();
  for (const std::weak_ptr<Session>& weak : sessions_) {
    if (const std::shared_ptr<Session> session = weak.lock()) session->PumpEvents();
  }
}

void HttpServer::Impl::Stop() {
  asio::post(io_, [this] {
    stopping_ = true;
    beast::error_code ignored;
    acceptor_.close(ignored);
    accept_retry_.cancel();
    wake_timer_.cancel();
    for (const std::weak_ptr<Session>& weak : sessions_) {
      if (const std::shared_ptr<Session> session = weak.lock()) session->Close();
    }
  });
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<HttpServer> HttpServer::Start(const ServedHost& served, LiveState& live,
                                              std::string* error) {
  auto impl = std::make_unique<Impl>(live);
  if (!impl->Listen(served, error)) return nullptr;
  Impl* events = impl.get();
  live.SetEventListener([events] { events->OnEvent(); });
  impl->Run();
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpServer::~HttpServer() {
  impl_->live_.SetEventListener(nullptr);
  impl_->Stop();
}

const ServedHost& HttpServer::Served() const { return impl_->served_; }

}  // namespace gris
