-- GET /api/player/get?team=<a random seeded team>: the players of one team.
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
function init(args) bench.seed() end
function request()
  return wrk.format("GET", "/api/player/get?team=" .. math.random(bench.teams))
end
