// Whatever arrives on the socket: slow clients, clients that vanish, bodies
// over the limits. The service answers clearly, cuts off what takes too
// long, and keeps serving everyone else.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "league.hpp"

using namespace support;
using Clock = std::chrono::steady_clock;

namespace {

class Hostile : public LeagueSuite {
 protected:
  static void SetUpTestSuite() { startLeague("hostile", "hostile"); }
};

TEST_F(Hostile, AThousandSlowClientsAreCutOffWhileOthersAreServed) {
  constexpr int kSlow = 1000;
  const std::string request = "GET /api/endpoints HTTP/1.1\r\nHost: slow\r\nX-Padding: aaaaaaaaaaaaaaaa\r\n\r\n";
  std::vector<int> fds;
  std::vector<Clock::time_point> opened, closed(kSlow);
  for (int i = 0; i < kSlow; ++i) {
    const int fd = connectTo(service_->port());
    ASSERT_GE(fd, 0) << "connection " << i;
    fds.push_back(fd);
    opened.push_back(Clock::now());
  }

  // Meanwhile an ordinary client keeps asking, and must keep being answered.
  std::atomic<bool> done{false};
  std::atomic<int> answered{0}, failed{0};
  std::atomic<long long> slowest{0};
  std::thread normal([&] {
    while (!done) {
      const auto start = Clock::now();
      try {
        const int status = get(answered % 2 ? "/api/endpoints" : "/api/location/get").status;
        status == 200 ? ++answered : ++failed;
      } catch (const std::exception&) {
        ++failed;
      }
      const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      if (ms > slowest) slowest = ms;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  // One byte per connection per second: none of them completes in time.
  std::vector<size_t> sent(kSlow, 0);
  int open = kSlow;
  const auto end = Clock::now() + std::chrono::seconds(16);
  auto nextByte = Clock::now();
  while (open > 0 && Clock::now() < end) {
    if (Clock::now() >= nextByte) {
      for (int i = 0; i < kSlow; ++i) {
        if (fds[i] < 0 || sent[i] >= request.size()) continue;
        if (::send(fds[i], &request[sent[i]], 1, MSG_NOSIGNAL) == 1) ++sent[i];
      }
      nextByte += std::chrono::seconds(1);
    }
    std::vector<pollfd> polls;
    for (int i = 0; i < kSlow; ++i)
      if (fds[i] >= 0) polls.push_back({fds[i], POLLIN, 0});
    ::poll(polls.data(), polls.size(), 100);
    for (const pollfd& p : polls) {
      if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[256];
      if (::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) > 0) continue;  // nothing is expected, but tolerate it
      const int i = static_cast<int>(std::find(fds.begin(), fds.end(), p.fd) - fds.begin());
      closed[i] = Clock::now();
      ::close(fds[i]);
      fds[i] = -1;
      --open;
    }
  }
  done = true;
  normal.join();

  EXPECT_EQ(open, 0) << "every slow client is cut off";
  for (int i = 0; i < kSlow; ++i) {
    if (fds[i] >= 0) {
      ::close(fds[i]);
      continue;
    }
    const auto lived = std::chrono::duration_cast<std::chrono::milliseconds>(closed[i] - opened[i]).count();
    EXPECT_GE(lived, 9500) << "connection " << i << " was cut before its deadline";
    EXPECT_LE(lived, 14000) << "connection " << i << " outlived its deadline";
    EXPECT_LT(sent[i], request.size());
  }
  EXPECT_GT(answered, 20);
  EXPECT_EQ(failed, 0);
  EXPECT_LT(slowest, 3000) << "ordinary requests waited behind slow clients";
}

TEST_F(Hostile, ClientsThatVanishMidwayLeaveTheServiceServing) {
  for (int i = 0; i < 50; ++i) {
    // Half a request, then gone.
    int fd = connectTo(service_->port());
    const std::string partial = "POST /api/location/add HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\ncountry=";
    ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
    ::close(fd);
    // A whole request for a large answer, and gone before reading it.
    fd = connectTo(service_->port());
    const std::string whole = "GET /api/score/get HTTP/1.1\r\nHost: x\r\n\r\n";
    ::send(fd, whole.data(), whole.size(), MSG_NOSIGNAL);
    linger reset{1, 0};  // close with a reset
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  EXPECT_EQ(get("/api/score/get").status, 200);
  EXPECT_TRUE(service_->running());
}

TEST_F(Hostile, BodiesOverTheLimitsAreRefused) {
  // A form body over 10 MiB does not bind; the record is not added.
  const std::string big = "country=Big&city=" + std::string(10 * 1024 * 1024, 'x');
  const HttpResponse form = post("/api/location/add", big);
  EXPECT_EQ(form.status, 400);
  EXPECT_EQ(form.body, R"({"error":"missing arguments"})");
  EXPECT_EQ(get("/api/location/get?country=Big").body, R"({"locations":null})");

  // Over 64 MiB nothing is read: 413, whether announced or streamed in chunks.
  const std::string announced =
      rawExchange(service_->port(), "POST /api/location/add HTTP/1.1\r\nHost: x\r\nContent-Length: 70000000\r\n\r\n");
  EXPECT_EQ(announced.rfind("HTTP/1.1 413 ", 0), 0u) << announced;
  std::string chunked = "POST /api/location/add HTTP/1.1\r\nHost: x\r\nCookie: token=" + token_ +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(1 << 20, 'y');
  for (int i = 0; i < 66; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  const std::string streamed = rawExchange(service_->port(), chunked, std::chrono::seconds(20));
  EXPECT_EQ(streamed.rfind("HTTP/1.1 413 ", 0), 0u) << streamed.substr(0, 80);
  EXPECT_EQ(get("/api/endpoints").status, 200);
}

TEST_F(Hostile, SqlMetaTextIsStoredAndListedVerbatim) {
  const std::vector<std::string> texts = {"x'); drop table `location`; --",
                                          "back\\slash \\' \\\" \\0",
                                          "semi;colon;",
                                          "/* comment */ # hash -- dash",
                                          "quote\"double",
                                          std::string("nul\0byte", 8),
                                          "percent %s %% _under_",
                                          "<tag>&amp;"};
  for (const std::string& text : texts) {
    std::string escaped;
    for (unsigned char ch : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      escaped += hex;
    }
    const HttpResponse added = post("/api/location/add", "country=Meta&city=" + escaped + "&street=" + escaped);
    ASSERT_EQ(added.status, 200) << added.body;
    const auto id = added.json().at("id").as_int64();
    const boost::json::value listed = get("/api/location/get?id=" + std::to_string(id)).json();
    const auto& location = listed.at("locations").as_array().at(0).as_object();
    EXPECT_EQ(location.at("city").as_string(), text);
    EXPECT_EQ(location.at("street").as_string(), text);
    // And it filters as itself.
    const HttpResponse filtered = get("/api/location/get?country=Meta&city=" + escaped);
    EXPECT_EQ(filtered.json().at("locations").as_array().size(), 1u) << text;
  }
  EXPECT_EQ(get("/api/location/get?country=Meta").json().at("locations").as_array().size(), texts.size());
}

// ---- One table of hostile requests over raw sockets ----

struct HostileCase {
  std::string name;
  std::string bytes;
  int status;             // the one answer expected, or 0 for none
  bool closes;            // the service closes the connection after it
  std::string body = "";  // when not empty, the answer's body must hold it
};

// Answers in the bytes a client read, in order: their status codes.
std::vector<int> statusesIn(const std::string& bytes) {
  std::vector<int> statuses;
  for (size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1))
    statuses.push_back(std::atoi(bytes.c_str() + at + 9));
  return statuses;
}

std::string requestWith(std::string_view method, std::string_view target, std::string_view headers,
                        std::string_view body = {}) {
  std::string r = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n";
  r += headers;
  r += "Connection: close\r\n\r\n";
  r += body;
  return r;
}

class HostileTable : public Hostile {
 protected:
  void run(const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
      SCOPED_TRACE(c.name);
      const RawAnswer answer = rawSend(service_->port(), c.bytes, std::chrono::seconds(8));
      const std::vector<int> statuses = statusesIn(answer.bytes);
      if (c.status == 0) {
        EXPECT_TRUE(statuses.empty()) << answer.bytes.substr(0, 200);
      } else {
        ASSERT_EQ(statuses.size(), 1u) << answer.bytes.substr(0, 300);
        EXPECT_EQ(statuses[0], c.status) << answer.bytes.substr(0, 300);
      }
      if (!c.body.empty()) {
        EXPECT_NE(answer.bytes.find(c.body), std::string::npos) << answer.bytes.substr(0, 300);
      }
      if (c.closes) {
        EXPECT_TRUE(answer.closed) << "the connection stays open";
      }
      // Whatever came before, the next client is served.
      ASSERT_TRUE(service_->running());
      EXPECT_EQ(get("/api/endpoints").status, 200);
    }
  }
};

// Every dimension of a request, alone, from 1 KiB to past the 1 MiB limit of
// the header block, and at the 64 KiB where the HTTP library's field offsets
// would overflow.
TEST_F(HostileTable, EachDimensionOfARequestIsBoundedAndNothingStopsTheService) {
  constexpr size_t kFieldLimit = 32 * 1024, kHeaderLimit = 1 << 20;
  std::vector<size_t> sizes;
  for (size_t size = 1024; size <= 2 * kHeaderLimit; size *= 2) sizes.push_back(size);
  for (size_t size : {kFieldLimit - 1, kFieldLimit + 1, size_t{65534}, size_t{65535}, size_t{65536}})
    sizes.push_back(size);
  std::vector<HostileCase> cases;
  for (const size_t size : sizes) {
    const std::string n = std::to_string(size);
    const std::string pad(size, 'a');
    // A field value and a field name: up to the field limit, then 431.
    const int perField = size <= kFieldLimit ? 200 : 431;
    cases.push_back(
        {"field value of " + n, requestWith("GET", "/api/endpoints", "X-Pad: " + pad + "\r\n"), perField, true});
    cases.push_back({"field name of " + n, requestWith("GET", "/api/endpoints", "X" + pad + ": v\r\n"),
                     size + 1 <= kFieldLimit ? 200 : 431, true});
    // Many small fields: only the whole block counts.
    std::string fields;
    while (fields.size() < size) fields += "X-Field: 0123456789\r\n";
    cases.push_back({"fields filling " + n, requestWith("GET", "/api/endpoints", fields),
                     fields.size() < kHeaderLimit - 100 ? 200 : 431, true});
    // The target is not a field: only the whole block counts.
    cases.push_back({"target of " + n, requestWith("GET", "/api/endpoints?p=" + pad, ""),
                     size < kHeaderLimit - 100 ? 200 : 431, true});
    // A redirect's target becomes a field of the answer: held to the field limit.
    const size_t location = std::string("/api/endpoints?p=").size() + size;
    cases.push_back({"redirect target of " + n, requestWith("GET", "/api/endpoints/?p=" + pad, ""),
                     size >= kHeaderLimit - 100 ? 431
                     : location <= kFieldLimit  ? 301
                                                : 414,
                     true});
    // A cookie is a field too; within the limit its token is simply unknown.
    const size_t cookie = std::string("token=").size() + size;
    cases.push_back({"cookie of " + n, requestWith("POST", "/api/location/add", "Cookie: token=" + pad + "\r\n"),
                     cookie <= kFieldLimit ? 401 : 431, true});
    // A chunk extension is held to the field limit as well.
    const std::string chunked = "1;e=" + pad + "\r\nx\r\n0\r\n\r\n";
    const size_t extension = std::string(";e=").size() + size;
    cases.push_back({"chunk extension of " + n,
                     requestWith("POST", "/api/auth/logout", "Transfer-Encoding: chunked\r\n", chunked),
                     extension <= kFieldLimit ? 401 : 400, true});
  }
  run(cases);
}

TEST_F(HostileTable, FramingThatCouldHideARequestIsRefused) {
  const std::string second = "GET /api/endpoints HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string sized = "Content-Length: " + std::to_string(second.size()) + "\r\n";
  auto raw = [](std::string_view head, std::string_view body) {
    return std::string(head) + "\r\n\r\n" + std::string(body);
  };
  run({
      // A body framed by an unknown coding alone has no end the server could
      // agree on with a proxy; its bytes must never be read as a request.
      {"gzip without chunked", raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip", second), 400,
       true},
      {"chunked then gzip",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip", second), 400, true},
      {"chunked twice",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked", "0\r\n\r\n" + second),
       400, true},
      {"chunked, then a second field gzip",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip",
           second),
       400, true},
      {"chunked with a length",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n" +
               sized.substr(0, sized.size() - 2),
           second),
       400, true},
      {"a length with chunked",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\n" + sized + "Transfer-Encoding: chunked", second), 400, true},
      {"gzip with a length",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n" +
               sized.substr(0, sized.size() - 2),
           second),
       400, true},
      {"chunked on HTTP/1.0",
       raw("POST /api/auth/logout HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked", "0\r\n\r\n" + second), 400, true},
      {"two different lengths",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n" + sized.substr(0, sized.size() - 2),
           second),
       400, true},
      {"a chunk size that overflows",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked",
           "1FFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n" + second),
       400, true},
      {"a chunk size over the body limit",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked",
           "FFFFFFFFFFFFFFFF\r\nx\r\n0\r\n\r\n" + second),
       413, true},
      // Well framed, but a coding this server cannot undo.
      {"gzip, chunked",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked", "0\r\n\r\n" + second), 501,
       true},
      // The sound form is taken as it always was.
      {"chunked",
       raw("POST /api/auth/logout HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked",
           "3\r\nabc\r\n0\r\n\r\n"),
       401, true, R"({"error":"missing token"})"},
  });
}

TEST_F(HostileTable, RedirectsCarryTheTargetAsSentAndNoDecodedByte) {
  struct Case {
    std::string method, target;
    int status;
    std::string location;
  } cases[] = {
      {"GET", "/api/players_by_nationality/1%0D%0ASet-Cookie:%20token=evil/", 301,
       "/api/players_by_nationality/1%0D%0ASet-Cookie:%20token=evil"},
      {"POST", "/api/score/remove/7%3Fx/", 307, "/api/score/remove/7%3Fx"},
      {"GET", "/api/endpoints%2F", 301, "/api/endpoints"},
      {"GET", "/api/endpoints/?a=%0D%0Ab", 301, "/api/endpoints?a=%0D%0Ab"},
      {"GET", "http://elsewhere/api/endpoints/?q", 301, "/api/endpoints?q"},
  };
  for (const Case& c : cases) {
    const HttpResponse r = support::request(service_->port(), c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.header("Location"), c.location) << c.target;
    EXPECT_FALSE(r.header("Set-Cookie")) << c.target;
  }
}

TEST_F(HostileTable, AnswersToHeadCarryNoBodyAndKeepTheConnectionInStep) {
  for (const char* target : {"/anything-unrouted", "/api/endpoints", "/api/location/get"}) {
    const std::string got =
        rawExchange(service_->port(), "HEAD " + std::string(target) +
                                          " HTTP/1.1\r\nHost: x\r\n\r\n"
                                          "GET /api/endpoints HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const size_t end = got.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << got;
    EXPECT_EQ(got.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << got;
    EXPECT_NE(got.substr(0, end).find("Content-Length: 18"), std::string::npos) << got.substr(0, end);
    // The next answer follows the head at once: no body bytes in between.
    EXPECT_EQ(got.compare(end + 4, 15, "HTTP/1.1 200 OK"), 0) << got.substr(0, 300);
  }
}

// What the header block decides is answered without waiting for a body that
// may be huge or may never come; such a connection is then closed.
TEST_F(HostileTable, UnroutedAndUnauthorisedRequestsAreAnsweredBeforeTheirBody) {
  const std::string huge = "Content-Length: 60000000\r\n";
  run({
      {"unknown route", requestWith("POST", "/api/nowhere", huge), 404, true, "404 page not found"},
      {"registered path, other method", requestWith("PUT", "/api/location/add", huge), 404, true},
      {"redirect", requestWith("POST", "/api/location/add/", huge), 307, true},
      {"no session", requestWith("POST", "/api/location/add", huge), 401, true, R"({"error":"missing token"})"},
      {"unknown session", requestWith("POST", "/api/team/modify/1", huge + "Cookie: token=nobody\r\n"), 401, true,
       R"({"error":"invalid token"})"},
      {"no session, asking to continue", requestWith("POST", "/api/player/remove/1", huge + "Expect: 100-continue\r\n"),
       401, true, R"({"error":"missing token"})"},
  });
  // With a session the body is awaited: none comes, and nothing is answered.
  const RawAnswer waited =
      rawSend(service_->port(), requestWith("POST", "/api/location/add", huge + "Cookie: token=" + token_ + "\r\n"),
              std::chrono::seconds(2));
  EXPECT_TRUE(statusesIn(waited.bytes).empty()) << waited.bytes;
}

TEST(HostileConnections, ConnectionsBeyondTheDescriptorLimitAreClosedAtOnce) {
  Service service({.database = freshDatabase("crowd"), .fileLimit = 256});
  std::vector<int> fds;
  for (int i = 0; i < 300; ++i) {
    const int fd = connectTo(service.port());
    ASSERT_GE(fd, 0) << "connection " << i;
    fds.push_back(fd);
  }
  // Those over the cap see their connection end at once; the others are
  // held open, idle, until their deadline (10 s).
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int closed = 0;
  for (const int fd : fds) {
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) ++closed;
  }
  EXPECT_GT(closed, 0) << "no connection was refused";
  EXPECT_LT(closed, 300 - 128) << "the cap leaves room for far more clients";
  for (const int fd : fds) ::close(fd);
  EXPECT_TRUE(service.running());
  // Once they are gone, there is room again.
  const auto end = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (Clock::now() < end && (status = service.get("/api/endpoints").status) != 200)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(status, 200);
}

}  // namespace
