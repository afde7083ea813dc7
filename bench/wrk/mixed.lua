-- The soak's mix: mostly listings, some protected adds, the route listing,
-- and now and then a login (each costs a bcrypt hash, so they stay rare).
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
local tokens, n = nil, 0
function init(args)
  bench.seed()
  tokens = bench.tokens()
end
function request()
  n = n + 1
  local r = math.random(1000)
  if r <= 400 then
    return wrk.format("GET", "/api/location/get?id=" .. math.random(bench.locations))
  elseif r <= 600 then
    return wrk.format("GET", "/api/player/get?team=" .. math.random(bench.teams))
  elseif r <= 650 then
    return wrk.format("GET", "/api/match/get")
  elseif r <= 800 then
    return wrk.format("GET", "/api/endpoints")
  elseif r <= 998 then
    return bench.addLocation(tokens, "Mix", "Soak+street", n)
  else
    return wrk.format("POST", "/api/auth/login", {["Content-Type"] = "application/x-www-form-urlencoded"},
      "username=benchlogin" .. math.random(bench.logins) .. "&password=" .. bench.password)
  end
end
