-- The soak's mix: mostly listings, some protected adds, the route listing,
-- and now and then a login. Each login costs a bcrypt hash: one in 4,000
-- requests keeps them well within what the hashing pool can do beside the
-- rest, as logins are in real use; beyond that they would be refused (503).
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
local tokens, n = nil, 0
function init(args)
  bench.seed()
  tokens = bench.tokens()
end
function request()
  n = n + 1
  if math.random(4000) == 1 then
    return wrk.format("POST", "/api/auth/login", {["Content-Type"] = "application/x-www-form-urlencoded"},
      "username=benchlogin" .. math.random(bench.logins) .. "&password=" .. bench.password)
  end
  local r = math.random(1000)
  if r <= 400 then
    return wrk.format("GET", "/api/location/get?id=" .. math.random(bench.locations))
  elseif r <= 600 then
    return wrk.format("GET", "/api/player/get?team=" .. math.random(bench.teams))
  elseif r <= 650 then
    return wrk.format("GET", "/api/match/get")
  elseif r <= 800 then
    return wrk.format("GET", "/api/endpoints")
  else
    return bench.addLocation(tokens, "Mix", "Soak+street", n)
  end
end
