-- GET /api/location/get?id=<a random seeded location>
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
function init(args) bench.seed() end
function request()
  return wrk.format("GET", "/api/location/get?id=" .. math.random(bench.locations))
end
