// The HTTP frame on its own, in this process: routing, redirects, the
// recovery layer, deadlines, limits and broken HTTP.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "endpoints/endpoints.hpp"
#include "endpoints/http/server.hpp"
#include "logging/logging.hpp"
#include "support.hpp"

using namespace support;
using namespace endpoints;

namespace {

// Echo writes the `id` route parameter back as plain text, so a test can see how the router split
// and decoded the path; for example POST /api/thing/modify/%34%32 comes back as "id=42".
void Echo(Context& c) { c.text(http::status::ok, "id=" + std::string(c.param("id")), "text/plain"); }
// logging::Abort is the case the recovery layer answers with 500 and an empty body while reporting
// its message and the request on standard error.
void Aborts(Context&) { throw logging::Abort("the database went away"); }
// A plain std::runtime_error shows that other exceptions also end in a 500 with their message
// reported.
void Throws(Context&) { throw std::runtime_error("something else"); }

class ServerTest : public ::testing::Test {
 protected:
  // The router and server are built once for the whole suite and shared by every TEST_F. Listening
  // at port 0 lets the system pick a free port, which port_ records. The run thread is detached
  // and the server is never stopped or deleted, so it serves until the process ends.
  static void SetUpTestSuite() {
    router_ = new Router;
    router_->add(http::verb::post, "/api/thing/modify/:id", Echo);
    router_->add(http::verb::get, "/api/thing/get", Echo);
    router_->add(http::verb::get, "/api/abort", Aborts);
    router_->add(http::verb::post, "/api/throw", Throws);
    registerListing(*router_);
    // The 2 s readTimeout is what AClientSlowerThanTheReadDeadlineIsCutOff measures against.
    server_ = new Server(*router_, ServerOptions{.readTimeout = std::chrono::seconds(2)});
    // listen gives a falsy value on success, so a failure to bind stops the suite here.
    ASSERT_FALSE(server_->listen("127.0.0.1:0"));
    port_ = server_->port();
    std::thread([] { server_->run(); }).detach();
  }

  // Runs f with standard error sent to a file; returns what was written.
  template <class F>
  static std::string capturingStderr(F f) {
    // mkstemp rewrites the XXXXXX in place, which is why the path is a writable array and not a
    // string literal.
    char path[] = "/tmp/league-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    // The old standard error is kept in `saved` so it can be put back after f. Descriptor 2 is
    // process-wide, so the server thread's reports written while f runs land in the file too.
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    f();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
    // The file is read only after descriptor 2 is restored and the file descriptor closed, so
    // everything f caused is already in it.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(path);
    return text.str();
  }

  static inline Router* router_;
  static inline Server* server_;
  static inline unsigned short port_;
};

// Each case goes out on a fresh connection. Matching is exact and case-sensitive, a named segment
// takes exactly one segment, the query string is left out of routing, percent escapes are decoded
// before the parameter is read, and HEAD is not answered by a GET route.
TEST_F(ServerTest, RoutesMatchExactPathsAndNamedSegments) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"POST", "/api/thing/modify/42", 200, "id=42"},
      {"POST", "/api/thing/modify/abc?x=1", 200, "id=abc"},
      {"POST", "/api/thing/modify/%34%32", 200, "id=42"},
      {"GET", "/api/thing/modify/42", 404, "404 page not found"},
      {"POST", "/api/thing/modify", 404, "404 page not found"},
      {"POST", "/api/thing/modify/4/2", 404, "404 page not found"},
      {"GET", "/api/nothing", 404, "404 page not found"},
      {"POST", "/api/endpoints", 404, "404 page not found"},
      {"HEAD", "/api/endpoints", 404, ""},
      {"GET", "/API/endpoints", 404, "404 page not found"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = request(port_, c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
    // A HEAD answer has no body, so only the other 404s are checked for their Content-Type.
    if (c.status == 404 && std::string(c.method) != "HEAD") {
      EXPECT_EQ(r.header("Content-Type"), "text/plain");
    }
  }
}

// A trailing slash on a registered path is redirected, not matched. GET gets 301; POST gets 307,
// which keeps the method and body. The query string survives the redirect:
// /api/thing/modify/7/?a=b goes to /api/thing/modify/7?a=b.
TEST_F(ServerTest, ATrailingSlashRedirectsToTheRegisteredPath) {
  const HttpResponse get = request(port_, "GET", "/api/endpoints/");
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.header("Location"), "/api/endpoints");
  const HttpResponse post = request(port_, "POST", "/api/thing/modify/7/?a=b");
  EXPECT_EQ(post.status, 307);
  EXPECT_EQ(post.header("Location"), "/api/thing/modify/7?a=b");
  EXPECT_EQ(request(port_, "POST", "/api/endpoints/").status, 404) << "only with the route's own method";
}

// The query string and body are ignored. Paths compare bytewise, so "/api/abort" comes before
// "/api/endpoints" and "/api/thing/get" before "/api/thing/modify/:id"; the method only breaks
// ties between equal paths.
TEST_F(ServerTest, TheRouteListingIsSortedBytewiseWithPathBeforeMethod) {
  const HttpResponse r = request(port_, "GET", "/api/endpoints?ignored=1", "body is ignored");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body,
            "[{\"path\":\"/api/abort\",\"method\":\"GET\"},{\"path\":\"/api/endpoints\",\"method\":\"GET\"},"
            "{\"path\":\"/api/thing/get\",\"method\":\"GET\"},{\"path\":\"/api/thing/modify/:id\",\"method\":\"POST\"},"
            "{\"path\":\"/api/throw\",\"method\":\"POST\"}]");
}

// Both failing requests run inside the capture, so both reports land in the file. Cookie and
// Authorization values must be masked as "*", while other headers such as X-Other are reported as
// sent.
TEST_F(ServerTest, AnAbortIsAnswered500WithAnEmptyBodyAndServingGoesOn) {
  std::string report = capturingStderr([] {
    const HttpResponse r =
        request(port_, "GET", "/api/abort", {},
                {{"Cookie", "token=s3cret"}, {"Authorization", "Basic c2VjcmV0"}, {"X-Other", "kept"}});
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Content-Length"), "0");
    EXPECT_EQ(request(port_, "POST", "/api/throw").status, 500);
  });
  EXPECT_NE(report.find("the database went away"), std::string::npos) << report;
  EXPECT_NE(report.find("something else"), std::string::npos) << report;
  EXPECT_NE(report.find("GET /api/abort HTTP/1.1"), std::string::npos) << report;
  EXPECT_NE(report.find("X-Other: kept"), std::string::npos) << report;
  EXPECT_NE(report.find("Cookie: *\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Authorization: *\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("s3cret"), std::string::npos) << report;
  EXPECT_EQ(report.find("c2VjcmV0"), std::string::npos) << report;
  // A request after both failures still gets 200, so an exception does not stop the server.
  EXPECT_EQ(request(port_, "GET", "/api/endpoints").status, 200);
}

// All three requests go out in one write on one connection. The last one carries Connection:
// close, so the connection ends after the third answer.
TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  const std::string got =
      rawExchange(port_,
                  "GET /api/thing/get HTTP/1.1\r\nHost: x\r\n\r\n"
                  "POST /api/thing/modify/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                  "POST /api/thing/modify/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  size_t answers = 0;
  // Each search starts one byte after the previous match, so every status line is counted once.
  for (size_t at = got.find("HTTP/1.1 200 OK"); at != std::string::npos; at = got.find("HTTP/1.1 200 OK", at + 1))
    ++answers;
  EXPECT_EQ(answers, 3u) << got;
  // The first answer is found by the body right after its header block, since /api/thing/get has
  // no id segment; the positions of the three bodies give the order of the answers.
  const size_t first = got.find("\r\n\r\nid=H"), second = got.find("id=1"), third = got.find("id=2");
  ASSERT_NE(first, std::string::npos) << got;
  ASSERT_NE(second, std::string::npos) << got;
  ASSERT_NE(third, std::string::npos) << got;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// The byte strings are, in order: a request line without target or version, an unknown HTTP
// version, a header line without a colon, a non-numeric Content-Length, and a bad percent escape.
// rfind(x, 0) == 0 tests that the answer starts with x.
TEST_F(ServerTest, BrokenHttpIsAnswered400AndTheConnectionClosed) {
  for (const char* bytes :
       {"GARBAGE\r\n\r\n", "GET /api/endpoints HTTP/9.9\r\n\r\n", "GET /api/endpoints HTTP/1.1\r\nBad Header\r\n\r\n",
        "POST /api/throw HTTP/1.1\r\nContent-Length: x\r\n\r\n", "GET /api/%zz HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    const std::string got = rawExchange(port_, bytes);
    EXPECT_EQ(got.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << bytes << " -> " << got;
  }
}

// A header of 1100 KiB is refused with 431. The Content-Length 67108865 is one byte more than 64
// MiB (67108864), so the declared length alone is refused with 413 and no body is ever sent.
TEST_F(ServerTest, OversizedHeadersAndBodiesAreRefused) {
  const std::string big(1100 * 1024, 'a');
  const std::string got = rawExchange(port_, "GET /api/endpoints HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 431 ", 0), 0u) << got.substr(0, 100);
  const std::string tooLong = rawExchange(port_, "POST /api/throw HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n");
  EXPECT_EQ(tooLong.rfind("HTTP/1.1 413 ", 0), 0u) << tooLong;
}

// The header block never ends, because the blank line is missing. The client would wait 8 s, but
// the server must close at its 2 s deadline without an answer. The 1900 ms lower bound leaves room
// for timer slack, and the 5 s upper bound shows it was the server that closed, not the client's 8
// s.
TEST_F(ServerTest, AClientSlowerThanTheReadDeadlineIsCutOff) {
  // This server's deadline is 2 s; the service's own is 10 s.
  const auto started = std::chrono::steady_clock::now();
  const std::string got = rawExchange(port_, "GET /api/endpoints HTTP/1.1\r\nHost: x\r\n", std::chrono::seconds(8));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(got, "");
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(request(port_, "GET", "/api/endpoints").status, 200);
}

// The interim 100 Continue must come first, ahead of the final answer that carries id=5.
TEST_F(ServerTest, AnExpectContinueClientGetsItsGoAhead) {
  const std::string got = rawExchange(port_,
                                      "POST /api/thing/modify/5 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                      "Content-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(got.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("id=5"), std::string::npos) << got;
}

// A server of a test's own, with its own routes and options; stopped in
// order when the test is done.
class OwnServer {
 public:
  // The routes are installed before the Server is made from the router. run() has its own thread,
  // and its result is kept in result_ for finished().
  OwnServer(void (*routes)(Router&), ServerOptions options) {
    routes(router_);
    server_ = std::make_unique<Server>(router_, options);
    EXPECT_FALSE(server_->listen("127.0.0.1:0"));
    port_ = server_->port();
    thread_ = std::thread([this] { result_ = server_->run(); });
  }
  // stop() here may follow a stop() the test already made; the join works even after finished(),
  // because that left a fresh joinable thread.
  ~OwnServer() {
    server_->stop();
    thread_.join();
  }
  Server& server() { return *server_; }
  unsigned short port() const { return port_; }
  // Waits for run() to return; its result.
  logging::Error finished() {
    thread_.join();
    // A joined std::thread cannot be joined again, so an empty thread takes its place to keep the
    // destructor's join valid.
    thread_ = std::thread([] {});
    return result_;
  }

 private:
  // router_ is declared before server_, so it is destroyed after the server that uses it.
  Router router_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
  std::thread thread_;
  // This value stands until run() returns; finished() joins first, so it only ever returns run()'s
  // own result.
  logging::Error result_ = "still running";
};

// slowRuns counts how often Slow actually ran, which tells a refused request apart from one that
// ran.
std::atomic<int> slowRuns{0};
void Slow(Context& c) {
  ++slowRuns;
  // 800 ms is longer than the 500 ms readTimeout of the first ServerLimits test, so with one
  // worker a second request waits past it.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  c.text(http::status::ok, "slow", "text/plain");
}
// VerySlow's 2 s outlasts the 300 ms stopGrace of the last ServerStop test.
void VerySlow(Context& c) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  c.text(http::status::ok, "very slow", "text/plain");
}

// Requests sent at once, each on its own connection; their answers.
std::vector<HttpResponse> atOnce(unsigned short port, std::string_view method, std::string_view target, int count) {
  // The vector is sized before the threads start, so each thread writes only its own slot and no
  // lock is needed.
  std::vector<HttpResponse> answers(count);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) clients.emplace_back([&, i] { answers[i] = request(port, method, target); });
  for (auto& t : clients) t.join();
  return answers;
}

// With one worker, one request runs for 800 ms and the other waits past the 500 ms limit. The
// statuses are sorted because the order in which the two arrive is not fixed.
TEST(ServerLimits, ARequestThatWaitedTooLongForAWorkerIsAnswered503AndNotRun) {
  slowRuns = 0;
  OwnServer own([](Router& r) { r.add(http::verb::get, "/api/slow", Slow); },
                {.readTimeout = std::chrono::milliseconds(500), .workerThreads = 1});
  const std::vector<HttpResponse> answers = atOnce(own.port(), "GET", "/api/slow", 2);
  std::vector<int> statuses = {answers[0].status, answers[1].status};
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<int>{200, 503}));
  for (const HttpResponse& r : answers)
    if (r.status == 503) {
      EXPECT_EQ(r.body, "");
    }
  EXPECT_EQ(slowRuns, 1) << "the request that waited too long must not run";
}

// One hashing thread, 800 ms per request and a 1000 ms wait limit: the first request runs at once
// and the second waits about 800 ms, which is under the limit. A third would wait about 1600 ms
// and is refused at once. Only bounds are checked, since scheduling varies.
TEST(ServerLimits, LoginsBeyondAFewSecondsOfHashingAreRefusedAtOnce) {
  slowRuns = 0;
  OwnServer own([](Router& r) { r.add(http::verb::post, "/api/hash", Slow, Lane::Hashing); },
                {.hashingThreads = 1, .hashingWaitLimit = std::chrono::milliseconds(1000)});
  const std::vector<HttpResponse> answers = atOnce(own.port(), "POST", "/api/hash", 8);
  int ok = 0, refused = 0;
  for (const HttpResponse& r : answers) {
    if (r.status == 200) ++ok;
    if (r.status == 503 && r.body.empty()) ++refused;
  }
  EXPECT_EQ(ok + refused, 8);
  EXPECT_GE(ok, 2);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(slowRuns, ok) << "a refused request does not run";
}

// The idle connection never sends a byte. The slow request gets 300 ms to reach its handler before
// the stop.
TEST(ServerStop, AStopClosesIdleConnectionsFinishesRequestsInFlightAndAcceptsNoMore) {
  OwnServer own([](Router& r) { r.add(http::verb::get, "/api/slow", Slow); }, {});
  const int idle = connectTo(own.port());
  ASSERT_GE(idle, 0);
  HttpResponse inFlight;
  std::thread client([&] { inFlight = request(own.port(), "GET", "/api/slow"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  own.server().stop();

  // The idle connection is closed now, not at the end of its 10 s.
  pollfd p{idle, POLLIN, 0};
  // poll returning 1 within 3 s, followed by recv returning 0, means the server closed the idle
  // connection in an orderly way.
  ASSERT_EQ(::poll(&p, 1, 3000), 1) << "the idle connection stays open";
  char byte;
  EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
  ::close(idle);

  client.join();
  EXPECT_EQ(inFlight.status, 200);
  EXPECT_EQ(inFlight.body, "slow");
  // run() returns with no error, and no request is left unfinished.
  EXPECT_EQ(own.finished(), std::nullopt);
  EXPECT_EQ(own.server().unfinished(), 0u);
  EXPECT_EQ(connectTo(own.port()), -1) << "nothing accepts after the stop";
}

// VerySlow starts about 200 ms before the stop and runs 2 s, well past the 300 ms grace. run()
// still returns without error, and the request is counted as unfinished.
TEST(ServerStop, RequestsStillRunningWhenTheGracePeriodEndsAreCounted) {
  auto own = std::make_unique<OwnServer>([](Router& r) { r.add(http::verb::get, "/api/very-slow", VerySlow); },
                                         ServerOptions{.stopGrace = std::chrono::milliseconds(300)});
  std::thread client([port = own->port()] {
    try {
      request(port, "GET", "/api/very-slow");
    } catch (const std::exception&) {
      // The connection ends unanswered with the server.
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  own->server().stop();
  EXPECT_EQ(own->finished(), std::nullopt);
  EXPECT_EQ(own->server().unfinished(), 1u);
  // The server is destroyed before the client is joined, because the client's request only ends
  // once the server is gone.
  own.reset();
  client.join();
}

}  // namespace
