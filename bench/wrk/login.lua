-- POST /api/auth/login for the benchmark's login accounts in turn.
dofile(os.getenv("BENCH_WRK") .. "/common.lua")
local n = 0
function init(args) bench.seed(); n = math.random(bench.logins) end
function request()
  n = n % bench.logins + 1
  return wrk.format("POST", "/api/auth/login",
    {["Content-Type"] = "application/x-www-form-urlencoded"},
    "username=benchlogin" .. n .. "&password=" .. bench.password)
end
