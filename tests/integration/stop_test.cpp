// The service stopped by a signal: what it began, it finishes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support.hpp"

using namespace support;

TEST(Stop, SigtermLetsTheLoginsInFlightFinishAndEndsWithStatusZero) {
  Service service({.database = freshDatabase("stop")});
  constexpr int kLogins = 4;
  for (int i = 0; i < kLogins; ++i)
    ASSERT_EQ(service.form("/api/auth/register", "username=u" + std::to_string(i) + "&password=pw").status, 200);
  const int idle = connectTo(service.port());
  ASSERT_GE(idle, 0);

  // More logins than hashing threads: at the signal some are being hashed
  // and some wait for their turn.
  std::vector<HttpResponse> answers(kLogins);
  std::vector<std::thread> clients;
  for (int i = 0; i < kLogins; ++i)
    clients.emplace_back(
        [&, i] { answers[i] = service.form("/api/auth/login", "username=u" + std::to_string(i) + "&password=pw"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  service.signal(SIGTERM);
  for (auto& t : clients) t.join();

  for (const HttpResponse& r : answers) {
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.header("Set-Cookie")) << "the session of a finished login reaches its client";
  }
  EXPECT_EQ(service.wait(std::chrono::seconds(15)), 0) << service.err();
  EXPECT_NE(service.err().find("stopping on SIGTERM"), std::string::npos) << service.err();
  // The idle connection was closed by the stop, not left to its deadline.
  char byte;
  EXPECT_EQ(::recv(idle, &byte, 1, MSG_DONTWAIT), 0);
  ::close(idle);
  EXPECT_EQ(connectTo(service.port()), -1);
}

TEST(Stop, SigintStopsAnIdleServiceAtOnce) {
  Service service({.database = freshDatabase("stopidle")});
  ASSERT_EQ(service.get("/api/endpoints").status, 200);
  const auto started = std::chrono::steady_clock::now();
  service.signal(SIGINT);
  EXPECT_EQ(service.wait(std::chrono::seconds(5)), 0) << service.err();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}
