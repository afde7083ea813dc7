// The database going away under a running service: requests fail with 500
// while it is down, nothing crashes, and once it is back every request
// succeeds again, the first one included.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support.hpp"

using namespace support;

namespace {

// One server of this suite's own, since the tests stop and start it.
class DatabaseFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { db_ = new PrivateDb; }
  static void TearDownTestSuite() { delete db_; }

  // A service on a database of its own on that server.
  Service serviceOnPrivateDb() {
    static int n = 0;
    const std::string name = "faults_" + std::to_string(n++);
    Sql(std::string(), db_->port()).exec("create database `" + name + "`");
    return Service({.database = name, .args = {"-mysql_addr=" + db_->address()}});
  }

  static inline PrivateDb* db_;
};

TEST_F(DatabaseFaults, TheFirstRequestAfterARestartSucceeds) {
  PrivateDb& db = *db_;
  Service service = serviceOnPrivateDb();
  // Fill the pool with idle connections that the restart will leave dead.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(service.get("/api/location/get").status, 200);

  db.stop();
  const HttpResponse down = service.get("/api/location/get");
  EXPECT_EQ(down.status, 500);
  EXPECT_EQ(down.body, "");
  EXPECT_EQ(service.get("/api/endpoints").status, 200) << "routes without the database keep working";

  db.start();
  EXPECT_EQ(service.get("/api/location/get").status, 200);
  EXPECT_EQ(service.get("/api/team/get").status, 200);
  EXPECT_TRUE(service.running());
}

TEST_F(DatabaseFaults, ALoadRidesThroughARestart) {
  PrivateDb& db = *db_;
  Service service = serviceOnPrivateDb();

  enum Phase { Before, Down, Back };
  std::atomic<int> phase{Before};
  std::atomic<bool> stop{false};
  std::atomic<int> failuresBefore{0}, failuresBack{0}, answeredBack{0}, other{0};
  std::mutex seenMutex;
  std::string seen;  // the first answer that was neither 200 nor 500
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&, i] {
      const char* targets[] = {"/api/location/get", "/api/player/get", "/api/match/get", "/api/teamstats"};
      while (!stop) {
        const int p = phase;
        int status = 0;
        try {
          status = service.get(targets[i]).status;
        } catch (const std::exception& e) {
          status = -1;
          const std::lock_guard lock(seenMutex);
          if (seen.empty()) seen = e.what();
        }
        if (status != 200 && status != 500) {
          ++other;
          const std::lock_guard lock(seenMutex);
          if (seen.empty()) seen = "status " + std::to_string(status);
        }
        if (p == Before && status != 200) ++failuresBefore;
        if (p == Back && phase == Back) {
          ++answeredBack;
          if (status != 200) ++failuresBack;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  phase = Down;
  db.stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  db.start();
  phase = Back;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (auto& t : clients) t.join();

  EXPECT_TRUE(service.running()) << service.err();
  EXPECT_EQ(failuresBefore, 0);
  EXPECT_EQ(other, 0) << "every answer is 200 or 500; first other: " << seen << "\n" << service.err();
  EXPECT_GT(answeredBack, 0);
  EXPECT_EQ(failuresBack, 0) << "no 500 once the database is back";
}

}  // namespace
