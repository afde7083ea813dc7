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
  const std::string announced = rawExchange(
      service_->port(), "POST /api/location/add HTTP/1.1\r\nHost: x\r\nContent-Length: 70000000\r\n\r\n");
  EXPECT_EQ(announced.rfind("HTTP/1.1 413 ", 0), 0u) << announced;
  std::string chunked = "POST /api/location/add HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string chunk(1 << 20, 'y');
  for (int i = 0; i < 66; ++i) chunked += "100000\r\n" + chunk + "\r\n";
  const std::string streamed = rawExchange(service_->port(), chunked, std::chrono::seconds(20));
  EXPECT_EQ(streamed.rfind("HTTP/1.1 413 ", 0), 0u) << streamed.substr(0, 80);
  EXPECT_EQ(get("/api/endpoints").status, 200);
}

TEST_F(Hostile, SqlMetaTextIsStoredAndListedVerbatim) {
  const std::vector<std::string> texts = {"x'); drop table `location`; --", "back\\slash \\' \\\" \\0", "semi;colon;",
                                          "/* comment */ # hash -- dash", "quote\"double", std::string("nul\0byte", 8),
                                          "percent %s %% _under_", "<tag>&amp;"};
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

}  // namespace
