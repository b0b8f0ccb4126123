-- Nearby driver searches ("getdriversbyradius", signed out) from many
-- positions, for wrk: the request bodies come from the file named by the
-- environment variable NEARBY_POSITIONS (one "LAT LON" a line). Each thread
-- goes round the list from its own starting point, so the service is asked
-- a different question on every request until the list comes round.
--
-- Reports failed requests (HTTP errors, socket errors and version 1 answers
-- with an error code) and the average size of an answer's body.

local radius = os.getenv("NEARBY_RADIUS") or "50"
local bodies = {}
for line in io.lines(os.getenv("NEARBY_POSITIONS")) do
  local lat, lon = line:match("^(%S+)%s+(%S+)$")
  if lat then
    bodies[#bodies + 1] = "lat=" .. lat .. "&lon=" .. lon .. "&radius=" .. radius
  end
end
if #bodies == 0 then error("no positions in " .. tostring(os.getenv("NEARBY_POSITIONS"))) end

local threads = {}
function setup(thread)
  thread:set("first", #threads * 7919)
  threads[#threads + 1] = thread
end

-- The requests are made here, in each thread, where wrk has chosen the
-- Host header: HTTP/1.1 requires it, and nginx in front of the service
-- answers 400 without it.
local requests = {}
local next_request
function init(args)
  local headers = {
    ["Content-Type"] = "application/x-www-form-urlencoded",
    ["Host"] = wrk.headers["Host"] or (wrk.port and wrk.host .. ":" .. wrk.port or wrk.host),
  }
  for i, body in ipairs(bodies) do
    requests[i] = wrk.format("POST", "/v1/?getdriversbyradius", headers, body)
  end
  next_request = (first or 0) % #requests
end

function request()
  next_request = next_request % #requests + 1
  return requests[next_request]
end

local ok_end = '"errorCode":0,"errorMessage":null,"alert":null}'
failed = 0
answers = 0
bytes = 0
function response(status, headers, body)
  answers = answers + 1
  bytes = bytes + #body
  -- A version 1 answer reports its failures inside a 200 answer, at its
  -- end (only the end is looked at: the client must not cost more than the
  -- service).
  if status >= 300 or body:sub(-#ok_end) ~= ok_end then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local f, n, b = 0, 0, 0
  for _, t in ipairs(threads) do
    f = f + (t:get("failed") or 0)
    n = n + (t:get("answers") or 0)
    b = b + (t:get("bytes") or 0)
  end
  io.write(string.format("failed requests: %d\n", f + summary.errors.connect + summary.errors.read +
    summary.errors.write + summary.errors.timeout))
  io.write(string.format("average answer: %d bytes\n", n > 0 and math.floor(b / n + 0.5) or 0))
end
