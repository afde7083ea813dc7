// The service scaled out: instances behind a balancer share every session
// through the database, and instances on the nodes of a Galera cluster see
// each other's writes and survive a node going away.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "support.hpp"

using namespace support;

namespace {

// Runs scripts/cluster with the given arguments; stops what it started in DIR
// on the way out, or after the suite if the suite does not end in order.
class Cluster {
 public:
  Cluster()
      : dir_("/tmp/league-cluster-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)),
        will_(sourceDir() + "/scripts/cluster stop " + dir_ +
              "; for n in 1 2 3; do kill_by_argument --datadir=" + dir_ + "/node$n; done; rm -rf " + dir_) {}
  ~Cluster() {
    run("stop " + dir_);
    std::filesystem::remove_all(dir_);
  }
  void run(const std::string& args) const {
    const std::string command = sourceDir() + "/scripts/cluster " + args + " >>" + dir_ + ".log 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("scripts/cluster " + args + " failed; see " + dir_ + ".log");
  }
  const std::string& dir() const { return dir_; }

 private:
  static inline int counter_ = 0;
  std::string dir_;
  LastWill will_;
};

// A run of free ports below the kernel's range for outgoing connections,
// so that no client of another test takes one while the cluster starts.
unsigned freeRange(unsigned count) {
  std::mt19937 rng(std::random_device{}());
  for (;;) {
    const unsigned base = 20000 + rng() % 12000;
    bool free = true;
    for (unsigned p = base; p < base + count && free; ++p) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(p));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
    }
    if (free) return base;
  }
}

size_t requestsLogged(const Service& s) {
  const std::string out = s.out();
  size_t n = 0;
  for (size_t at = out.find(" | 127.0.0.1 | "); at != std::string::npos; at = out.find(" | 127.0.0.1 | ", at + 1)) ++n;
  return n;
}

TEST(ScaleOut, InstancesBehindABalancerShareSessions) {
  const std::string db = freshDatabase("balanced");
  Service a({.database = db});
  Service b({.database = db});
  Cluster cluster;
  const unsigned short port = freePort();
  cluster.run("nginx " + cluster.dir() + " " + std::to_string(port) + " " + std::to_string(a.port()) + " " +
              std::to_string(b.port()));

  // Registered through one instance, logged in through the other: the
  // session lives in the database, so every instance knows it.
  ASSERT_EQ(request(port, "POST", "/api/auth/register", "username=kim&password=pw",
                    {{"Content-Type", "application/x-www-form-urlencoded"}})
                .status,
            200);
  const HttpResponse login = request(port, "POST", "/api/auth/login", "username=kim&password=pw",
                                     {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_EQ(login.status, 200);
  const Headers session = {{"Cookie", "token=" + std::string(login.json().at("token").as_string())},
                           {"Content-Type", "application/x-www-form-urlencoded"}};
  const size_t aBefore = requestsLogged(a), bBefore = requestsLogged(b);
  for (int i = 0; i < 10; ++i) {
    const HttpResponse added =
        request(port, "POST", "/api/location/add", "country=Balanced&city=C" + std::to_string(i), session);
    ASSERT_EQ(added.status, 200) << added.body;
    const HttpResponse valid = request(port, "GET", "/api/auth/valid", "", session);
    EXPECT_EQ(valid.body, R"({"message":"your token is valid","valid":true})");
  }
  const boost::json::value listed = request(port, "GET", "/api/location/get?country=Balanced").json();
  EXPECT_EQ(listed.at("locations").as_array().size(), 10u);
  EXPECT_GT(requestsLogged(a), aBefore) << "instance a served none of the requests";
  EXPECT_GT(requestsLogged(b), bBefore) << "instance b served none of the requests";
}

TEST(ScaleOut, InstancesOnGaleraNodesSeeEachOtherAndOutliveANode) {
  Cluster cluster;
  const unsigned base = freeRange(40);
  cluster.run("galera " + cluster.dir() + " " + std::to_string(base));
  Sql(std::string(), base).exec("create database `app`");
  const auto node = [&](int n) { return "-mysql_addr=127.0.0.1:" + std::to_string(base + n - 1); };
  // The first instance creates the schema; the others start once it exists.
  Service a({.args = {node(1)}});
  Service b({.args = {node(2)}});
  Service c({.args = {node(3)}});

  login(a, "gale");
  const HttpResponse viaB = b.form("/api/auth/login", "username=gale&password=secret");
  ASSERT_EQ(viaB.status, 200) << "an account written through node 1 logs in through node 2";
  const Headers session = cookie(std::string(viaB.json().at("token").as_string()));
  const HttpResponse added = c.form("/api/location/add", "country=Replicated", session);
  ASSERT_EQ(added.status, 200) << added.body;
  for (const Service* s : {&a, &b})
    EXPECT_EQ(s->get("/api/location/get?country=Replicated").json().at("locations").as_array().size(), 1u);

  // Node 2 goes away: the instances on the other nodes go on serving.
  cluster.run("node " + cluster.dir() + " 2 stop");
  EXPECT_EQ(a.form("/api/location/add", "country=WhileDown", session).status, 200);
  EXPECT_EQ(c.get("/api/location/get?country=WhileDown").json().at("locations").as_array().size(), 1u);
  EXPECT_EQ(b.get("/api/location/get").status, 500) << "its own node is gone";
  EXPECT_TRUE(b.running());

  // Back again, it catches up and its instance serves what happened meanwhile.
  cluster.run("node " + cluster.dir() + " 2 start");
  EXPECT_EQ(b.get("/api/location/get?country=WhileDown").json().at("locations").as_array().size(), 1u);
  EXPECT_EQ(b.form("/api/location/add", "country=AfterReturn", session).status, 200);
  EXPECT_EQ(a.get("/api/location/get?country=AfterReturn").json().at("locations").as_array().size(), 1u);
}

}  // namespace
