// The HTTP frame on its own, in this process: routing, redirects, the
// recovery layer, deadlines, limits and broken HTTP.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "endpoints/endpoints.hpp"
#include "endpoints/server.hpp"
#include "logging/logging.hpp"
#include "support.hpp"

using namespace support;
using namespace endpoints;

namespace {

void Echo(Context& c) { c.text(http::status::ok, "id=" + std::string(c.param("id")), "text/plain"); }
void Aborts(Context&) { throw logging::Abort("the database went away"); }
void Throws(Context&) { throw std::runtime_error("something else"); }

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    router_ = new Router;
    router_->add(http::verb::post, "/api/thing/modify/:id", Echo);
    router_->add(http::verb::get, "/api/thing/get", Echo);
    router_->add(http::verb::get, "/api/abort", Aborts);
    router_->add(http::verb::post, "/api/throw", Throws);
    registerListing(*router_);
    server_ = new Server(*router_, ServerOptions{.readTimeout = std::chrono::seconds(2)});
    ASSERT_FALSE(server_->listen("127.0.0.1:0"));
    port_ = server_->port();
    std::thread([] { server_->run(); }).detach();
  }

  // Runs f with standard error sent to a file; returns what was written.
  template <class F>
  static std::string capturingStderr(F f) {
    char path[] = "/tmp/league-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    f();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(fd);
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
    if (c.status == 404 && std::string(c.method) != "HEAD") {
      EXPECT_EQ(r.header("Content-Type"), "text/plain");
    }
  }
}

TEST_F(ServerTest, ATrailingSlashRedirectsToTheRegisteredPath) {
  const HttpResponse get = request(port_, "GET", "/api/endpoints/");
  EXPECT_EQ(get.status, 301);
  EXPECT_EQ(get.header("Location"), "/api/endpoints");
  const HttpResponse post = request(port_, "POST", "/api/thing/modify/7/?a=b");
  EXPECT_EQ(post.status, 307);
  EXPECT_EQ(post.header("Location"), "/api/thing/modify/7?a=b");
  EXPECT_EQ(request(port_, "POST", "/api/endpoints/").status, 404) << "only with the route's own method";
}

TEST_F(ServerTest, TheRouteListingIsSortedBytewiseWithPathBeforeMethod) {
  const HttpResponse r = request(port_, "GET", "/api/endpoints?ignored=1", "body is ignored");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.body,
            "[{\"path\":\"/api/abort\",\"method\":\"GET\"},{\"path\":\"/api/endpoints\",\"method\":\"GET\"},"
            "{\"path\":\"/api/thing/get\",\"method\":\"GET\"},{\"path\":\"/api/thing/modify/:id\",\"method\":\"POST\"},"
            "{\"path\":\"/api/throw\",\"method\":\"POST\"}]");
}

TEST_F(ServerTest, AnAbortIsAnswered500WithAnEmptyBodyAndServingGoesOn) {
  std::string report = capturingStderr([] {
    const HttpResponse r = request(port_, "GET", "/api/abort", {},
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
  EXPECT_EQ(request(port_, "GET", "/api/endpoints").status, 200);
}

TEST_F(ServerTest, PipelinedRequestsAreAnsweredInOrder) {
  const std::string got = rawExchange(port_,
                                      "GET /api/thing/get HTTP/1.1\r\nHost: x\r\n\r\n"
                                      "POST /api/thing/modify/1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
                                      "POST /api/thing/modify/2 HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  size_t answers = 0;
  for (size_t at = got.find("HTTP/1.1 200 OK"); at != std::string::npos; at = got.find("HTTP/1.1 200 OK", at + 1)) ++answers;
  EXPECT_EQ(answers, 3u) << got;
  const size_t first = got.find("\r\n\r\nid=H"), second = got.find("id=1"), third = got.find("id=2");
  ASSERT_NE(first, std::string::npos) << got;
  ASSERT_NE(second, std::string::npos) << got;
  ASSERT_NE(third, std::string::npos) << got;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

TEST_F(ServerTest, BrokenHttpIsAnswered400AndTheConnectionClosed) {
  for (const char* bytes : {"GARBAGE\r\n\r\n", "GET /api/endpoints HTTP/9.9\r\n\r\n",
                            "GET /api/endpoints HTTP/1.1\r\nBad Header\r\n\r\n",
                            "POST /api/throw HTTP/1.1\r\nContent-Length: x\r\n\r\n",
                            "GET /api/%zz HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    const std::string got = rawExchange(port_, bytes);
    EXPECT_EQ(got.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << bytes << " -> " << got;
  }
}

TEST_F(ServerTest, OversizedHeadersAndBodiesAreRefused) {
  const std::string big(1100 * 1024, 'a');
  const std::string got = rawExchange(port_, "GET /api/endpoints HTTP/1.1\r\nX-Big: " + big + "\r\n\r\n");
  EXPECT_EQ(got.rfind("HTTP/1.1 431 ", 0), 0u) << got.substr(0, 100);
  const std::string tooLong = rawExchange(port_, "POST /api/throw HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n");
  EXPECT_EQ(tooLong.rfind("HTTP/1.1 413 ", 0), 0u) << tooLong;
}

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

TEST_F(ServerTest, AnExpectContinueClientGetsItsGoAhead) {
  const std::string got = rawExchange(port_,
                                      "POST /api/thing/modify/5 HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                      "Content-Length: 3\r\nConnection: close\r\n\r\nabc");
  EXPECT_EQ(got.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << got;
  EXPECT_NE(got.find("id=5"), std::string::npos) << got;
}

}  // namespace
