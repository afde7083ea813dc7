// The database connection as a transport: a server that vanishes is noticed
// and its connections dropped, while a statement may take as long as it takes.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "database/connection.hpp"
#include "stalling_database.hpp"
#include "support.hpp"

using namespace support;
using namespace std::chrono_literals;

namespace {

database::Endpoint tcpEndpoint(const std::string& host, unsigned port) {
  database::Endpoint e;
  e.user = "root";
  e.host = host;
  e.port = port;
  return e;
}

int intOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  if (::getsockopt(fd, level, name, &value, &length) != 0) return -1;
  return value;
}

// A host of its own at the far end of a virtual cable, whose link can be
// pulled: packets to it then vanish without any answer, as when a database
// host loses its power or its network.
class Island {
 public:
  Island() {
    const std::string id = std::to_string(::getpid());
    name_ = "league-island-" + id;
    near_ = "lgi" + id + "a";
    far_ = "lgi" + id + "b";
    const std::string subnet = "10.251." + std::to_string(::getpid() % 250) + ".";
    nearAddress_ = subnet + "1";
    farAddress_ = subnet + "2";
    ok_ = run("ip netns add " + name_) && run("ip link add " + near_ + " type veth peer name " + far_) &&
          run("ip link set " + far_ + " netns " + name_) && run("ip addr add " + nearAddress_ + "/30 dev " + near_) &&
          run("ip link set " + near_ + " up") &&
          run("ip -n " + name_ + " addr add " + farAddress_ + "/30 dev " + far_) &&
          run("ip -n " + name_ + " link set " + far_ + " up");
  }
  ~Island() {
    run("ip link del " + near_);
    run("ip netns del " + name_);
  }
  Island(const Island&) = delete;
  Island& operator=(const Island&) = delete;

  bool ok() const { return ok_; }
  std::string netns() const { return "/var/run/netns/" + name_; }
  std::string address() const { return farAddress_; }
  bool pullTheLink() { return run("ip -n " + name_ + " link set " + far_ + " down"); }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  bool ok_ = false;
  std::string name_, near_, far_, nearAddress_, farAddress_;
};

}  // namespace

TEST(DatabaseTransport, PooledTcpConnectionsProbeAQuietServer) {
  database::Pool pool(tcpEndpoint("127.0.0.1", DbServer::port()), {});
  database::Pool::Acquired a = pool.acquire();
  ASSERT_TRUE(a.connection) << a.error;
  const int fd = mysql_get_socket(a.connection->handle());
  EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  const int idle = intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
  const int interval = intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
  const int count = intOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
  const int userTimeout = intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
  // A dead peer must be given up within about half a minute, whether the
  // connection waits for an answer (the probes) or has sent data that is
  // never acknowledged (the user time-out).
  EXPECT_GT(idle, 0);
  EXPECT_GT(interval, 0);
  EXPECT_GT(count, 0);
  EXPECT_LE(idle + interval * count, 30) << idle << " + " << interval << " x " << count;
  EXPECT_GT(userTimeout, 0);
  EXPECT_LE(userTimeout, 30000);
  std::string error;
  EXPECT_TRUE(a.connection->query("select 1", error)) << error;
  pool.release(std::move(a.connection));
}

TEST(DatabaseTransport, AStatementMayRunLongerThanTheConnectTimeOut) {
  // The connect time-out is 5 s; a statement has no deadline of its own.
  std::string error;
  auto connection = database::Connection::open(tcpEndpoint("127.0.0.1", DbServer::port()), error);
  ASSERT_TRUE(connection) << error;
  EXPECT_TRUE(connection->query("do sleep(7)", error)) << error;
  EXPECT_FALSE(connection->broken());
  EXPECT_TRUE(connection->query("select 1", error)) << error;
}

TEST(DatabaseTransport, AVanishedServerFailsItsConnectionsWithinHalfAMinute) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Island island;
  if (!island.ok()) GTEST_SKIP() << "cannot set up a network namespace here";
  stalling::Database server(stalling::Stall::AfterSessionSettings, island.address(), island.netns());
  database::Pool pool(tcpEndpoint(island.address(), server.port()), {});

  // One connection waits for an answer when the server vanishes (the
  // keepalive probes find out); the other sends its statement into the void
  // afterwards (the user time-out finds out).
  database::Pool::Acquired waiting = pool.acquire(), sending = pool.acquire();
  ASSERT_TRUE(waiting.connection) << waiting.error;
  ASSERT_TRUE(sending.connection) << sending.error;
  ASSERT_EQ(pool.openCount(), 2);
  auto run = [](database::Connection* connection) {
    return std::async(std::launch::async, [connection] {
      std::string error;
      const bool ok = connection->query("select 1", error);
      return ok ? std::string("answered") : error;
    });
  };
  const auto started = std::chrono::steady_clock::now();
  auto waited = run(waiting.connection.get());
  std::this_thread::sleep_for(500ms);  // the statement is out and acknowledged
  ASSERT_TRUE(island.pullTheLink());
  auto sent = run(sending.connection.get());

  for (auto* outcome : {&waited, &sent}) {
    if (outcome->wait_until(started + 90s) != std::future_status::ready) {
      // Free the blocked statements so that the test can end.
      ::shutdown(mysql_get_socket(waiting.connection->handle()), SHUT_RDWR);
      ::shutdown(mysql_get_socket(sending.connection->handle()), SHUT_RDWR);
      waited.wait();
      sent.wait();
      FAIL() << "a connection to the vanished server was still waiting after 90 s";
    }
  }
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, 45s) << "noticed after " << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  for (auto* outcome : {&waited, &sent}) EXPECT_NE(outcome->get().find("Error 2013"), std::string::npos);
  EXPECT_TRUE(waiting.connection->broken());
  EXPECT_TRUE(sending.connection->broken());
  pool.release(std::move(waiting.connection));
  pool.release(std::move(sending.connection));
  EXPECT_EQ(pool.openCount(), 0) << "connections to a vanished server are dropped, never kept";
}
