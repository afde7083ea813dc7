#include "endpoints/http/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <ctime>
#include <list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "endpoints/http/parser.hpp"
#include "endpoints/http/pipeline.hpp"
#include "endpoints/http/requestlog.hpp"
#include "text/text.hpp"

namespace endpoints {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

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
  return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == beast::error::timeout ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset || ec == asio::error::eof ||
         ec.category() != beast::error_code(http::error::end_of_stream).category();
}

// Hashing yields the processor to every other handler: a storm of logins
// slows logins, not the listings. Done once per hashing thread, on its first job.
void yieldToWorkers() {
  static constexpr int kHashingNice = 10;
  thread_local const bool lowered = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHashingNice) == 0;
  (void)lowered;
}

unsigned defaultThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

// Two handlers per core keep the cores busy while others wait on the
// database. More would not run any faster; they would only take more
// connections at once, which the pool (keeping no more than two idle) then
// keeps closing and opening again.
unsigned defaultWorkers() { return std::clamp(2 * defaultThreads(), 4u, 10u); }

// Every client connection is a descriptor. The database pool (at most ten),
// the listener, the standard streams, the script files read at start and
// whatever the libraries open stay within this reserve.
constexpr size_t kReservedDescriptors = 64;

size_t defaultMaxConnections() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1 << 20;
  const auto limit = static_cast<size_t>(files.rlim_cur);
  return limit > 2 * kReservedDescriptors ? limit - kReservedDescriptors : std::max<size_t>(limit / 2, 1);
}

// A bcrypt hash at the cost in use takes about this long on one core; the
// estimate follows the hashing jobs actually run.
constexpr auto kFirstHashEstimate = std::chrono::milliseconds(250);

// Errors that accept(2) reports for one pending connection, or for a
// shortage that passes; none of them ends serving.
enum class AcceptError { Fatal, Retry, Pause };
AcceptError classify(const beast::error_code& ec) {
  if (ec.category() != asio::error::get_system_category()) return AcceptError::Fatal;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptError::Pause;
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case ETIMEDOUT:
      return AcceptError::Retry;
    default:
      return AcceptError::Fatal;
  }
}

class Session;

}  // namespace

struct Server::Impl {
  Impl(const Router& r, ServerOptions o)
      : router(r),
        options(o),
        ioThreads(o.ioThreads ? o.ioThreads : defaultThreads()),
        hashingThreads(o.hashingThreads ? o.hashingThreads : defaultThreads()),
        maxConnections(o.maxConnections ? o.maxConnections : defaultMaxConnections()),
        ioc(static_cast<int>(ioThreads)),
        acceptor(asio::make_strand(ioc)),
        signals(ioc),
        graceTimer(ioc),
        workers(o.workerThreads ? o.workerThreads : defaultWorkers()),
        hashing(hashingThreads) {}

  ~Impl() {
    ioc.stop();
    // Queued jobs are dropped, not started; only running ones are awaited.
    workers.stop();
    hashing.stop();
    workers.join();
    hashing.join();
    std::lock_guard lock(sessionsMutex);
    destroying = true;
  }

  void accept();
  void serveThread();
  void beginStop();
  // Counts a new connection in; false when there is no room for it.
  bool admit(const std::shared_ptr<Session>& session, std::list<std::weak_ptr<Session>>::iterator& at);
  void leave(std::list<std::weak_ptr<Session>>::iterator at);
  // Whether a hashing job queued now would start within the wait limit.
  bool hashingHasRoom() const;
  void hashingStarted() { ++hashingQueued; }
  void hashingDone(Clock::duration took);

  const Router& router;
  const ServerOptions options;
  const unsigned ioThreads;
  const unsigned hashingThreads;
  const size_t maxConnections;

  // Before the I/O context and the pools: a session they still hold when
  // they are destroyed leaves this registry on its way out.
  mutable std::mutex sessionsMutex;
  std::list<std::weak_ptr<Session>> sessions;
  bool destroying = false;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> unfinished{0};

  asio::io_context ioc;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer graceTimer;
  asio::thread_pool workers;
  asio::thread_pool hashing;

  std::mutex failureMutex;
  std::string failure;

  std::atomic<size_t> hashingQueued{0};
  std::atomic<int64_t> hashNanos{std::chrono::nanoseconds(kFirstHashEstimate).count()};
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, Server::Impl& server) : stream_(std::move(socket)), server_(server) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address();
    stream_.socket().set_option(tcp::no_delay(true), ec);
    // Header and the line of a chunk (or the trailer) must fit; body bytes
    // pass through the buffer into the body as they come.
    buffer_.max_size(server_.options.headerLimit + kBodyReadSize);
  }

  ~Session() {
    if (registered_) server_.leave(at_);
  }

  // Does nothing when the server has no room for another connection.
  void start() {
    if (!server_.admit(shared_from_this(), at_)) return;
    registered_ = true;
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::readRequest, shared_from_this()));
  }

  // A stop closes connections that wait for a request and have received
  // nothing of one; the others finish their request first.
  void stopIfIdle() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->idle_ && self->buffer_.size() == 0) self->close();
    });
  }

 private:
  void readRequest() {
    if (server_.stopping) return close();
    // A connection that idles between requests keeps only a small buffer.
    if (buffer_.capacity() > kIdleBufferSize) buffer_.shrink_to_fit();
    parser_.emplace(server_.options.headerLimit, server_.options.bodyLimit);
    idle_ = true;
    // One deadline for the whole request, from the first byte awaited to the
    // last byte of the body; it also ends an idle kept-alive connection.
    stream_.expires_after(server_.options.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::onHeader, shared_from_this()));
  }

  // Everything that can be decided from the header block is decided here,
  // before any of the body is read: where the request goes, and whether its
  // route's guard lets it on.
  void onHeader(beast::error_code ec, std::size_t) {
    idle_ = false;
    if (ec) return readFailed(ec);
    started_ = Clock::now();
    const Request& header = parser_->get();
    client_ = clientAddress(header, peer_);
    routed_ = std::make_shared<Routed>(route(server_.router, header, fromLocalProxy(peer_)));
    if (routed_->answer) return answerUnread(std::move(*routed_->answer), {});
    if (!routed_->match.route->guard || bodyArrived()) return proceed(false);
    // The guard asks the database: on a worker, like a handler.
    post(server_.workers, [self = shared_from_this(), queued = Clock::now()] {
      std::string failure;
      std::optional<Response> refused =
          self->stale(queued, failure)
              ? self->unavailable(self->parser_->get())
              : refusal(self->routed_->match, self->parser_->get(), self->routed_->target, failure);
      self->onStrand([self, refused = std::move(refused), failure = std::move(failure)]() mutable {
        if (refused) return self->answerUnread(std::move(*refused), failure);
        self->proceed(true);
      });
    });
  }

  // The whole body came with the header, or there is none: the guard then
  // runs with the handler, in one job.
  bool bodyArrived() const {
    if (parser_->is_done()) return true;
    const auto length = parser_->content_length();
    return length && *length <= buffer_.size();
  }

  void proceed(bool guardPassed) {
    guardPassed_ = guardPassed;
    const auto expect = parser_->get().find(http::field::expect);
    if (expect != parser_->get().end() && text::iequals(expect->value(), "100-continue") && !parser_->is_done()) {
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
    if (ec == http::error::bad_transfer_encoding && parser_->unsupportedCoding())
      return refuse(http::status::not_implemented, "501 Not Implemented");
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
    request_ = std::make_shared<Request>(parser_->release());

    const Route& route = *routed_->match.route;
    if (route.lane == Lane::Inline) {
      std::string failure;
      Response response = respond(routed_->match, *request_, routed_->target, failure, guardPassed_);
      return finish(std::move(response), failure, *request_);
    }
    if (route.lane == Lane::Hashing && !server_.hashingHasRoom()) {
      // Waiting behind seconds of hashing helps nobody; the client may try again.
      return finish(unavailable(*request_), "hashing queue full", *request_);
    }
    auto work = [self = shared_from_this(), queued = Clock::now()] {
      std::string failure;
      Response response = self->stale(queued, failure) ? self->unavailable(*self->request_)
                                                       : respond(self->routed_->match, *self->request_,
                                                                 self->routed_->target, failure, self->guardPassed_);
      self->onStrand([self, response = std::move(response), failure = std::move(failure)]() mutable {
        self->finish(std::move(response), failure, *self->request_);
      });
    };
    if (route.lane == Lane::Workers) return post(server_.workers, std::move(work));
    server_.hashingStarted();
    post(server_.hashing, [this, work = std::move(work)] {
      yieldToWorkers();
      const auto began = Clock::now();
      try {
        work();
      } catch (...) {
        server_.hashingDone(Clock::now() - began);
        throw;
      }
      server_.hashingDone(Clock::now() - began);
    });
  }

  // Runs a job on a pool. Whatever it throws ends this connection, not the
  // pool's thread (nor with it the process).
  template <class Pool, class Job>
  void post(Pool& pool, Job job) {
    asio::post(pool, [self = shared_from_this(), job = std::move(job)]() mutable {
      try {
        job();
      } catch (const std::exception& e) {
        self->drop(e.what());
      } catch (...) {
        self->drop("unknown failure");
      }
    });
  }

  // A job that waited longer than the read time-out for its worker is not
  // run: its client has likely given up, and the work would only add to the
  // backlog.
  bool stale(Clock::time_point queued, std::string& failure) const {
    if (Clock::now() - queued <= server_.options.readTimeout) return false;
    failure = "waited too long for a worker";
    return true;
  }

  static Response unavailable(const Request& request) {
    return plainAnswer(http::status::service_unavailable, "", request.version(), request.keep_alive());
  }

  template <class F>
  void onStrand(F f) {
    asio::dispatch(stream_.get_executor(), std::move(f));
  }

  void drop(std::string_view what) {
    reportDropped(what);
    onStrand([self = shared_from_this()] { self->close(); });
  }

  // Answers without reading the body; a body left unread would be taken for
  // the next request, so the connection closes after the answer.
  void answerUnread(Response response, const std::string& failure) {
    if (!parser_->is_done()) response.keep_alive(false);
    finish(std::move(response), failure, parser_->get());
  }

  void finish(Response response, const std::string& failure, const Request& request) {
    logRequest(Clock::now() - started_, response.result_int(), client_, request, failure);
    // An answer to HEAD tells the length of the body it leaves out.
    const bool head = request.method() == http::verb::head;
    if (head) response.body().clear();
    write(std::make_shared<Response>(std::move(response)));
  }

  void write(std::shared_ptr<Response> response) {
    response->set(http::field::date, httpDate());
    if (server_.stopping) response->keep_alive(false);
    stream_.expires_after(server_.options.writeTimeout);
    http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!response->keep_alive()) return self->lingerThenClose();
      self->request_.reset();
      self->routed_.reset();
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
  std::list<std::weak_ptr<Session>>::iterator at_;
  bool registered_ = false;
  bool idle_ = false;
  bool guardPassed_ = false;
  asio::ip::address peer_;
  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  std::shared_ptr<Routed> routed_;
  std::shared_ptr<Request> request_;
  std::string client_;
  Clock::time_point started_;
};

}  // namespace

bool Server::Impl::admit(const std::shared_ptr<Session>& session, std::list<std::weak_ptr<Session>>::iterator& at) {
  std::lock_guard lock(sessionsMutex);
  if (stopping || sessions.size() >= maxConnections) return false;
  at = sessions.insert(sessions.end(), session);
  return true;
}

void Server::Impl::leave(std::list<std::weak_ptr<Session>>::iterator at) {
  std::lock_guard lock(sessionsMutex);
  sessions.erase(at);
  if (stopping && sessions.empty() && !destroying) ioc.stop();
}

bool Server::Impl::hashingHasRoom() const {
  const auto wait = std::chrono::nanoseconds(hashNanos.load() * static_cast<int64_t>(hashingQueued.load()) /
                                             static_cast<int64_t>(hashingThreads));
  return wait <= options.hashingWaitLimit;
}

void Server::Impl::hashingDone(Clock::duration took) {
  --hashingQueued;
  // A moving average over the last few jobs.
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
  int64_t average = hashNanos.load();
  while (!hashNanos.compare_exchange_weak(average, average + (ns - average) / 8)) {
  }
}

void Server::Impl::accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      // Without room the session ends here and its connection closes at
      // once: the client learns it now instead of waiting in the backlog.
      std::make_shared<Session>(std::move(socket), *this)->start();
      return accept();
    }
    if (ec == asio::error::operation_aborted || stopping) return;
    switch (classify(ec)) {
      case AcceptError::Retry:
        return accept();
      case AcceptError::Pause: {
        // Out of descriptors or memory for a moment; wait and go on.
        auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(50));
        timer->async_wait([this, timer](beast::error_code) { accept(); });
        return;
      }
      case AcceptError::Fatal:
        break;
    }
    {
      std::lock_guard lock(failureMutex);
      failure = "accept: " + ec.message();
    }
    ioc.stop();
  });
}

void Server::Impl::beginStop() {
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(sessionsMutex);
    if (stopping.exchange(true)) return;
    for (const auto& weak : sessions)
      if (auto session = weak.lock()) open.push_back(std::move(session));
    if (sessions.empty()) ioc.stop();
  }
  beast::error_code ec;
  acceptor.close(ec);
  // A second signal ends the process at once, as it would without us.
  signals.clear(ec);
  for (const auto& session : open) session->stopIfIdle();
  graceTimer.expires_after(options.stopGrace);
  graceTimer.async_wait([this](beast::error_code e) {
    if (e) return;
    {
      std::lock_guard lock(sessionsMutex);
      unfinished = sessions.size();
    }
    ioc.stop();
  });
}

void Server::Impl::serveThread() {
  // A failure that escapes a connection's own handling ends that connection
  // (its handler is gone with the exception), never the thread.
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      reportDropped(e.what());
    } catch (...) {
      reportDropped("unknown failure");
    }
  }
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

logging::Error Server::run() {
  Impl& impl = *impl_;
  impl.accept();
  if (impl.options.stopOnSignals) {
    impl.signals.add(SIGTERM);
    impl.signals.add(SIGINT);
    impl.signals.async_wait([&impl](beast::error_code ec, int signal) {
      if (ec) return;
      logging::err(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                   ": finishing the requests in flight\n");
      impl.beginStop();
    });
  }
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl.ioThreads; ++i) threads.emplace_back([&impl] { impl.serveThread(); });
  impl.serveThread();
  for (auto& t : threads) t.join();
  std::lock_guard lock(impl.failureMutex);
  if (!impl.failure.empty()) return impl.failure;
  if (impl.stopping) return std::nullopt;
  return "server stopped";
}

void Server::stop() {
  asio::post(impl_->ioc, [impl = impl_.get()] { impl->beginStop(); });
}

size_t Server::unfinished() const { return impl_->unfinished; }

size_t Server::connections() const {
  std::lock_guard lock(impl_->sessionsMutex);
  return impl_->sessions.size();
}

}  // namespace endpoints
