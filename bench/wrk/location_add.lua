-- POST /api/location/add with a logged-in session's cookie and a location
-- never sent before (unique per run, thread and request), so every request
-- passes the token check and the duplicate check and inserts.
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
local tokens, n = nil, 0
function init(args)
  bench.seed()
  tokens = bench.tokens()
end
function request()
  n = n + 1
  return bench.addLocation(tokens, "Wrk", "Bench+street", n)
end
