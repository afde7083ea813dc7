-- Shared by the benchmark's wrk scripts: numbers the threads (for seeds and
-- unique values), reads the benchmark's settings from the environment, and
-- prints one machine-readable RESULT line at the end.
bench = {
  locations = tonumber(os.getenv("BENCH_LOCATIONS") or "1000"),
  teams = tonumber(os.getenv("BENCH_TEAMS") or "100"),
  logins = tonumber(os.getenv("BENCH_LOGINS") or "50"),
  password = os.getenv("BENCH_PASSWORD") or "benchpassword",
  nonce = os.getenv("BENCH_NONCE") or tostring(os.time()),
}

local count = 0
function setup(thread)
  count = count + 1
  thread:set("tid", count)
end

-- The session tokens, one a line, for the cookie of protected routes.
function bench.tokens()
  local list = {}
  local path = os.getenv("BENCH_TOKENS")
  if path then
    for line in io.lines(path) do
      if line ~= "" then list[#list + 1] = line end
    end
  end
  return list
end

-- A protected add of a location never sent before (unique per run, thread
-- and request), so that it passes the duplicate check and inserts.
function bench.addLocation(tokens, country, street, n)
  return wrk.format("POST", "/api/location/add", {
    ["Content-Type"] = "application/x-www-form-urlencoded",
    ["Cookie"] = "token=" .. tokens[math.random(#tokens)],
  }, "country=" .. country .. bench.nonce .. "&city=t" .. tid .. "-" .. n .. "&street=" .. street .. "&number=" .. n)
end

function bench.seed()
  math.randomseed(os.time() * 1000 + (tid or 0) * 7919)
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d duration_us=%d rps=%.1f p50_us=%d p99_us=%d max_us=%d " ..
    "connect=%d read=%d write=%d status=%d timeout=%d\n",
    summary.requests, summary.duration, summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), latency.max,
    e.connect, e.read, e.write, e.status, e.timeout))
end
