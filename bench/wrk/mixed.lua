-- A mixed workload for wrk against the reference service: nearby searches
-- from varied positions, position updates, messages and shoutout searches,
-- by signed-in users whose keys and pids come from the file named by the
-- environment variable MIXED_USERS (one "KEY PID" a line).
--
-- Shares of the requests: 40% nearby driver searches (signed out), 25%
-- position updates, 15% messages, 20% shoutout searches.

local users = {}
for line in io.lines(os.getenv("MIXED_USERS")) do
  local key, pid = line:match("^(%S+)%s+(%S+)$")
  if key then users[#users + 1] = { key = key, pid = pid } end
end

local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }

-- A position within about 100 km of the seeded centre.
local function position()
  return 59.91 + (math.random() - 0.5) * 1.8, 10.75 + (math.random() - 0.5) * 3.6
end

local threads = {}
function setup(thread)
  thread:set("seed", math.random(1, 1000000))
  threads[#threads + 1] = thread
end

-- A version 1 answer reports its failures inside a 200 answer.
failed = 0
function response(status, headers, body)
  if status >= 300 or body:find('"errorCode":%s*[1-9]') then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local f = 0
  for _, t in ipairs(threads) do f = f + (t:get("failed") or 0) end
  io.write(string.format("failed requests: %d\n", f + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
  io.write(string.format("p99 latency: %.1f ms\n", latency:percentile(99) / 1000))
end

function init(args)
  math.randomseed(seed or os.time())
end

function request()
  local r = math.random(100)
  local lat, lon = position()
  if r <= 40 then
    return wrk.format("POST", "/v1/?getdriversbyradius", form,
      string.format("lat=%.5f&lon=%.5f&radius=20", lat, lon))
  end
  local u = users[math.random(#users)]
  if r <= 65 then
    return wrk.format("POST", "/v1/?setrealtimelocation", form,
      string.format("authkey=%s&lat=%.5f&lon=%.5f", u.key, lat, lon))
  end
  if r <= 80 then
    local to = users[math.random(#users)]
    if to.pid == u.pid then to = users[(math.random(#users) % #users) + 1] end
    local headers = { ["Content-Type"] = form["Content-Type"], ["Authorization"] = 'Token token="' .. u.key .. '"' }
    return wrk.format("POST", "/v2/messages", headers, "ToUserId=" .. to.pid .. "&Text=Are+you+driving+tonight%3F")
  end
  return wrk.format("GET", string.format("/v2/shoutouts/search/geocircle?lat=%.5f&lon=%.5f&radius=10", lat, lon))
end
