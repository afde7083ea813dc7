#include "endpoints/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "endpoints/layers.hpp"

namespace endpoints {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// The Date header, formatted once per second per thread.
const std::string& httpDate() {
  thread_local std::time_t last = 0;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    text = buf;
    last = now;
  }
  return text;
}

bool quietClose(const beast::error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == beast::error::timeout || ec == asio::error::operation_aborted ||
         ec == asio::error::connection_reset || ec == asio::error::eof ||
         ec.category() != beast::error_code(http::error::end_of_stream).category();
}

// Hashing yields the processor to every other handler: a storm of logins
// slows logins, not the listings. Done once per hashing thread, on its first job.
void yieldToWorkers() {
  static constexpr int kHashingNice = 10;
  thread_local const bool lowered =
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHashingNice) == 0;
  (void)lowered;
}

unsigned defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Two handlers per core keep the cores busy while others wait on the
// database. More would not run any faster; they would only take more
// connections at once, which the pool (keeping no more than two idle) then
// keeps closing and opening again.
unsigned defaultWorkers() { return std::clamp(2 * defaultThreads(), 4u, 10u); }

}  // namespace

struct Server::Impl {
  Impl(const Router& r, ServerOptions o)
      : router(r),
        options(o),
        ioThreads(o.ioThreads ? o.ioThreads : defaultThreads()),
        ioc(static_cast<int>(ioThreads)),
        acceptor(asio::make_strand(ioc)),
        workers(o.workerThreads ? o.workerThreads : defaultWorkers()),
        hashing(o.hashingThreads ? o.hashingThreads : defaultThreads()) {}

  ~Impl() {
    ioc.stop();
    workers.join();
    hashing.join();
  }

  void accept();

  const Router& router;
  const ServerOptions options;
  const unsigned ioThreads;
  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::thread_pool workers;
  asio::thread_pool hashing;
  std::string failure;
  std::mutex failureMutex;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address();
    stream_.socket().set_option(tcp::no_delay(true), ec);
  }

  void start() {
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::readRequest, shared_from_this()));
  }

 private:
  void readRequest() {
    // A connection that idles between requests keeps only a small buffer.
    if (buffer_.capacity() > kIdleBufferSize) buffer_.shrink_to_fit();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.options.headerLimit));
    parser_->body_limit(server_.options.bodyLimit);
    // One deadline for the whole request, from the first byte awaited to the
    // last byte of the body; it also ends an idle kept-alive connection.
    stream_.expires_after(server_.options.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::onHeader, shared_from_this()));
  }

  void onHeader(beast::error_code ec, std::size_t) {
    if (ec) return readFailed(ec);
    const auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && beast::iequals(expect->value(), "100-continue") &&
        !parser_->is_done()) {
      // The client waits for a go-ahead before it sends the body.
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      http::async_write(stream_, *cont, [self = shared_from_this(), cont](beast::error_code e, std::size_t) {
        if (e) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  void readBody() {
    // Reads are as large as the buffer's free room; left at its first small
    // size, a 64 MiB body would take a hundred thousand reads and miss its
    // deadline. A body that came whole with its header needs no room.
    const auto length = parser_->content_length();
    if (!parser_->is_done() && (!length || *length > buffer_.size())) buffer_.reserve(kBodyReadSize);
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
  }

  void readFailed(const beast::error_code& ec) {
    if (ec == http::error::header_limit)
      return refuse(http::status::request_header_fields_too_large, "431 Request Header Fields Too Large");
    if (ec == http::error::body_limit) return refuse(http::status::payload_too_large, "413 Request Entity Too Large");
    if (quietClose(ec)) return close();
    refuse(http::status::bad_request, "400 Bad Request");
  }

  // Answers a request that could not be read, then closes.
  void refuse(http::status status, std::string text) {
    write(std::make_shared<Response>(plainAnswer(status, std::move(text), 11, false)));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec) return readFailed(ec);
    stream_.expires_never();  // no deadline runs while the handler works
    started_ = std::chrono::steady_clock::now();
    request_ = std::make_shared<Request>(parser_->release());
    client_ = clientAddress(*request_, peer_);

    auto routed = std::make_shared<Routed>(route(server_.router, *request_));
    if (routed->answer) return finish(std::move(*routed->answer), {});

    auto work = [self = shared_from_this(), routed] {
      std::string failure;
      Response response = respond(routed->match, *self->request_, routed->target, failure);
      asio::dispatch(self->stream_.get_executor(),
                     [self, response = std::move(response), failure = std::move(failure)]() mutable {
                       self->finish(std::move(response), failure);
                     });
    };
    switch (routed->match.route->lane) {
      case Lane::Inline: return work();
      case Lane::Workers: return asio::post(server_.workers, std::move(work));
      case Lane::Hashing:
        return asio::post(server_.hashing, [work = std::move(work)] {
          yieldToWorkers();
          work();
        });
    }
  }

  void finish(Response response, const std::string& failure) {
    logRequest(std::chrono::steady_clock::now() - started_, response.result_int(), client_, *request_, failure);
    write(std::make_shared<Response>(std::move(response)));
  }

  void write(std::shared_ptr<Response> response) {
    response->set(http::field::date, httpDate());
    stream_.expires_after(server_.options.writeTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!response->keep_alive()) return self->lingerThenClose();
      self->request_.reset();
      self->readRequest();
    });
  }

  // A client may still be sending what we refused to read. Closing at once
  // would make the kernel reset the connection, and the reset can destroy
  // the answer before the client reads it; so stop sending, then drain what
  // arrives for a moment before closing.
  void lingerThenClose() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) return close();
    stream_.expires_after(kLinger);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->drain();
    });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  static constexpr auto kLinger = std::chrono::seconds(2);
  static constexpr std::size_t kBodyReadSize = 64 * 1024;
  static constexpr std::size_t kIdleBufferSize = 8 * 1024;

  beast::tcp_stream stream_;
  std::array<char, 4096> scratch_;
  Server::Impl& server_;
  asio::ip::address peer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Request> request_;
  std::string client_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      std::make_shared<Session>(std::move(socket), *this)->start();
      return accept();
    }
    if (ec == asio::error::operation_aborted) return;
    // Running out of descriptors or memory passes; wait a moment and go on.
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
        ec.value() == ENFILE || ec == asio::error::connection_reset) {
      auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(50));
      timer->async_wait([this, timer](beast::error_code) { accept(); });
      return;
    }
    {
      std::lock_guard lock(failureMutex);
      failure = "accept: " + ec.message();
    }
    ioc.stop();
  });
}

Server::Server(const Router& router, ServerOptions options) : impl_(std::make_unique<Impl>(router, options)) {}
Server::~Server() = default;

logging::Error Server::listen(const std::string& addr) {
  const size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return "listen tcp " + addr + ": address " + addr + ": missing port in address";
  std::string host = addr.substr(0, colon);
  const std::string service = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  beast::error_code ec;
  tcp::endpoint endpoint;
  if (host.empty()) {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve("::", service, tcp::resolver::passive | tcp::resolver::numeric_host, ec);
    if (ec) return "listen tcp " + addr + ": " + ec.message();
    endpoint = results.begin()->endpoint();
  } else {
    tcp::resolver resolver(impl_->ioc);
    auto results = resolver.resolve(host, service, tcp::resolver::passive, ec);
    if (ec || results.empty()) return "listen tcp " + addr + ": " + (ec ? ec.message() : "no address");
    endpoint = results.begin()->endpoint();
  }

  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec && host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (ec && host.empty()) {
    // No IPv6 on this machine: every IPv4 interface then.
    ec.clear();
    if (acceptor.is_open()) acceptor.close(ec);
    endpoint = tcp::endpoint(tcp::v4(), endpoint.port());
    acceptor.open(tcp::v4(), ec);
  }
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "listen tcp " + addr + ": bind: " + ec.message();
  return std::nullopt;
}

unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::run() {
  impl_->accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl_->ioThreads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl_->failureMutex);
  return impl_->failure.empty() ? "server stopped" : impl_->failure;
}

}  // namespace endpoints
