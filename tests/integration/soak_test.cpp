// Several clients adding, modifying, removing and listing every kind of
// record at random for a while. Afterwards every reference holds, no player
// lost his team to a refused team removal, and every listing still parses.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "support.hpp"

using namespace support;

namespace {

// Each of the four clients works for 15 s.
constexpr auto kDuration = std::chrono::seconds(15);
constexpr int kClients = 4;

// Known is shared by all clients, and its mutex guards both maps. Ids are never taken out of
// `ids`, so picks often name removed records, and the service must answer those without failing.
struct Known {
  std::mutex mutex;
  std::map<std::string, std::vector<int64_t>> ids;  // kind -> identifiers added
  std::map<int64_t, int64_t> playerTeam;            // player -> the team it was added to

  void add(const std::string& kind, int64_t id) {
    std::lock_guard lock(mutex);
    ids[kind].push_back(id);
  }
  int64_t pick(const std::string& kind, std::mt19937& rng) {
    std::lock_guard lock(mutex);
    const auto& v = ids[kind];
    // With no id of a kind known yet, 1 is used, so the request still goes out.
    if (v.empty()) return 1;
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
  }
};

TEST(Soak, RandomChangesKeepEveryReferenceWhole) {
  const std::string db = freshDatabase("soak");
  Service service({.database = db});
  Known known;
  // The lists start with the rows the fresh database already holds, so the clients can refer to
  // them from the first request.
  for (const char* kind : {"location", "team", "player", "match", "score"})
    for (const Row& r : Sql(db).rows(std::string("select `id` from `") + kind + "`"))
      known.add(kind, std::stoll(*r[0]));

  // unexpected counts answers other than 200 or 400, and answers whose body is not JSON or is
  // null; report lists them for the failure message.
  std::atomic<int> unexpected{0}, requests{0};
  std::mutex reportMutex;
  std::string report;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      // A fixed seed per client (1234, 1235, ...) repeats each client's choices, though not how
      // the clients interleave.
      std::mt19937 rng(1234 + c);
      const Headers session = cookie(login(service, "soak" + std::to_string(c)));
      const auto id = [&](const char* kind) { return std::to_string(known.pick(kind, rng)); };
      // The dates always form valid timestamps: year 2010 to 2029 from 10 + rng() % 20, month 01
      // to 09, and day 10 to 18.
      const auto date = [&] {
        return "20" + std::to_string(10 + rng() % 20) + "-0" + std::to_string(1 + rng() % 9) + "-1" +
               std::to_string(rng() % 9) + "T00:00:00Z";
      };
      const auto check = [&](const HttpResponse& r, const std::string& what) {
        ++requests;
        bool ok = r.status == 200 || r.status == 400;
        try {
          ok = ok && !r.json().is_null();
        } catch (const std::exception&) {
          ok = false;
        }
        if (!ok) {
          ++unexpected;
          std::lock_guard lock(reportMutex);
          report += what + " -> " + std::to_string(r.status) + " " + r.body + "\n";
        }
        return r;
      };
      // On a 200 the new id is learned from the answer; 0 tells case 2 that nothing was added.
      const auto added = [&](const char* kind, const HttpResponse& r) -> int64_t {
        if (r.status != 200) return 0;
        const int64_t newId = r.json().at("id").as_int64();
        known.add(kind, newId);
        return newId;
      };
      const auto end = std::chrono::steady_clock::now() + kDuration;
      while (std::chrono::steady_clock::now() < end) {
        const std::string n = std::to_string(rng() % 1000);
        // Cases 0 to 3 add records, 4 and 5 add scores (twice as often), 6 to 9 modify, 10 to 14
        // remove, and every other value lists all.
        switch (rng() % 16) {
          case 0:
            added("location",
                  check(service.form("/api/location/add", "country=C" + n + "&city=X", session), "add location"));
            break;
          case 1:
            added("team",
                  check(service.form("/api/team/add",
                                     "name=T" + n + "&base=" + id("location") + "&foundation=" + date(), session),
                        "add team"));
            break;
          case 2: {
            // The team is picked once, so the same id is sent with the player and recorded in
            // playerTeam.
            const std::string team = id("team");
            const int64_t player =
                added("player", check(service.form("/api/player/add",
                                                   "name=P" + n + "&nationality=N" + std::to_string(rng() % 4) +
                                                       "&birthdate=" + date() + "&position=F&team=" + team,
                                                   session),
                                      "add player"));
            if (player) {
              // Other clients write playerTeam at the same time, hence the lock.
              std::lock_guard lock(known.mutex);
              known.playerTeam[player] = std::stoll(team);
            }
            break;
          }
          case 3:
            added("match", check(service.form("/api/match/add",
                                              "date=" + date() + "&base=" + id("location") + "&team_a=" + id("team") +
                                                  "&team_b=" + id("team"),
                                              session),
                                 "add match"));
            break;
          case 4:
          case 5:
            added(
                "score",
                check(service.form("/api/score/add",
                                   "player=" + id("player") + "&team=" + id("team") + "&match=" + id("match"), session),
                      "add score"));
            break;
          case 6:
            check(service.form("/api/location/modify/" + id("location"), "country=M" + n + "&city=Y", session),
                  "modify location");
            break;
          case 7: {
            // Keeps the players' team: only the name changes.
            const HttpResponse r = service.get("/api/player/get?id=" + id("player"));
            const auto players = r.json().at("players");
            if (players.is_array()) {
              const auto& p = players.as_array()[0];
              check(service.form("/api/player/modify/" + std::to_string(p.at("id").as_int64()),
                                 "name=R" + n + "&nationality=N&birthdate=2000-01-01T00:00:00Z&position=G&team=" +
                                     std::to_string(p.at("team").at("id").as_int64()),
                                 session),
                    "modify player");
            }
            break;
          }
          case 8:
            check(service.form(
                      "/api/match/modify/" + id("match"),
                      "date=" + date() + "&base=" + id("location") + "&team_a=" + id("team") + "&team_b=" + id("team"),
                      session),
                  "modify match");
            break;
          case 9:
            check(service.form("/api/score/modify/" + id("score"),
                               "player=" + id("player") + "&team=" + id("team") + "&match=" + id("match"), session),
                  "modify score");
            break;
          case 10:
            // A team removal may be refused. The final check makes sure a refused removal left its
            // players' team in place.
            check(service.post("/api/team/remove/" + id("team"), "", session), "remove team");
            break;
          case 11:
            check(service.post("/api/match/remove/" + id("match"), "", session), "remove match");
            break;
          case 12:
            check(service.post("/api/location/remove/" + id("location"), "", session), "remove location");
            break;
          case 13:
            check(service.post("/api/player/remove/" + id("player"), "", session), "remove player");
            break;
          case 14:
            check(service.post("/api/score/remove/" + id("score"), "", session), "remove score");
            break;
          default:
            for (const char* listing : {"/api/location/get", "/api/team/get", "/api/player/get", "/api/match/get",
                                        "/api/score/get", "/api/teamstats", "/api/top5_youngest", "/api/oldest_team"})
              check(service.get(listing), listing);
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(unexpected, 0) << report;
  // More than 200 requests shows the clients really ran for the whole time.
  EXPECT_GT(requests, 200);

  Sql sql(db);
  // Each query counts rows whose reference points at no row; every count must be 0. Only a
  // player's team may be null.
  const std::pair<const char*, const char*> orphans[] = {
      {"team without its base",
       "select count(*) from `team` left join `location` on `location`.`id` = `team`.`base` where `location`.`id` is "
       "null"},
      {"player with a missing team",
       "select count(*) from `player` left join `team` on `team`.`id` = `player`.`team` where `player`.`team` is not "
       "null and `team`.`id` is null"},
      {"match with a missing team",
       "select count(*) from `match` where `teamA` not in (select `id` from `team`) or `teamB` not in (select `id` "
       "from `team`)"},
      {"match with a missing venue",
       "select count(*) from `match` where `location` not in (select `id` from `location`)"},
      {"score with a missing match", "select count(*) from `score` where `match` not in (select `id` from `match`)"},
      {"score with a missing player or team",
       "select count(*) from `score` where `player` not in (select `id` from `player`) or `team` not in (select `id` "
       "from `team`)"},
      {"match of a team against itself", "select count(*) from `match` where `teamA` = `teamB`"},
  };
  for (const auto& [what, query] : orphans) EXPECT_EQ(sql.number(query), 0) << what;

  // A player keeps the team he was added to as long as that team exists.
  std::set<int64_t> teams;
  for (const Row& r : sql.rows("select `id` from `team`")) teams.insert(std::stoll(*r[0]));
  // For each player added during the run: if its team still exists, the team column must equal
  // that team; if not, it must be null. Players that were there before the run are skipped.
  for (const Row& r : sql.rows("select `id`, `team` from `player`")) {
    const auto it = known.playerTeam.find(std::stoll(*r[0]));
    if (it == known.playerTeam.end()) continue;
    if (teams.count(it->second))
      EXPECT_EQ(r[1], std::to_string(it->second)) << "player " << *r[0] << " lost his team";
    else
      EXPECT_EQ(r[1], std::nullopt) << "player " << *r[0] << " still names a removed team";
  }
  // This list also covers /api/matches, which the random loop never asks for.
  for (const char* listing :
       {"/api/location/get", "/api/team/get", "/api/player/get", "/api/match/get", "/api/score/get", "/api/matches",
        "/api/teamstats", "/api/top5_youngest", "/api/oldest_team"}) {
    const HttpResponse r = service.get(listing);
    EXPECT_EQ(r.status, 200) << listing;
    EXPECT_NO_THROW(r.json()) << listing;
  }
}

}  // namespace
