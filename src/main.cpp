// The service: read and print the settings, open the database, create the
// schema on an empty database, load the query scripts, then serve HTTP until
// serving fails (status 2) or a signal stops it in order (status 0).
#include <malloc.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "config/config.hpp"
#include "database/database.hpp"
#include "endpoints/endpoints.hpp"
#include "logging/logging.hpp"

int main(int argc, char** argv) {
  // A client or log reader that goes away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Every connection is a descriptor: allow as many as the system lets us.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Listings of a few hundred kilobytes are built and dropped all the time:
  // keep such blocks in the heap for reuse instead of mapping and unmapping
  // (and faulting in) fresh pages for every answer.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  config::Init(argc, argv);
  try {
    const config::Config conf = config::GetConfig().Print();
    database::OpenDatabase(conf.MySQL);
    database::InitDatabase({"init_database", "default_data"});
    database::LoadScripts({"match/get_matches", "match/get_matches_with_summary", "player/get_players",
                           "score/get_scores", "special/matches_next_week", "special/oldest_team",
                           "special/players_by_nationality", "special/team_stats", "special/top5_youngest",
                           "team/get_teams"});
    endpoints::Listen(conf.API.Addr);
    // Stopped in order: every answer that could be given was given.
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    logging::err(std::string(e.what()) + "\n");
  }
  // A failure: end now, without waiting for the threads.
  std::fflush(stdout);
  std::_Exit(2);
}
