// A change refused for a conflict with a concurrent transaction (a deadlock
// here; a certification failure on a cluster) runs again instead of being
// answered as if its data were wrong.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support.hpp"

using namespace support;

TEST(Conflicts, ARemovalChosenAsADeadlockVictimRunsAgain) {
  const std::string db = freshDatabase("conflicts");
  Service service({.database = db});
  const Headers session = cookie(login(service, "conflicts"));
  Sql setup(db);
  setup.exec("delete from `score`");
  setup.exec("delete from `match`");
  setup.exec("create table `ballast` (`x` int) engine = InnoDB");
  // Team 1 has players; the demo data gives it some.
  ASSERT_GT(setup.number("select count(*) from `player` where `team` = 1"), 0);

  // The other transaction: made heavier than the removal (so the database
  // picks the removal as the victim), then holding the team's row.
  Sql other(db);
  other.exec("start transaction");
  for (int i = 0; i < 20; ++i)
    other.exec("insert into `ballast` values (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)");
  other.exec("select * from `team` where `id` = 1 for update");

  auto removal = std::async(std::launch::async, [&] { return service.post("/api/team/remove/1", "", session); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Now wait for the players the removal has released: a cycle.
  other.exec("update `player` set `name` = `name` where `team` = 1");
  other.exec("commit");

  const HttpResponse r = removal.get();
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"message":"successful remove"})");
  EXPECT_EQ(setup.number("select count(*) from `team` where `id` = 1"), 0);
  EXPECT_EQ(setup.number("select count(*) from `player` where `team` = 1"), 0);
}
