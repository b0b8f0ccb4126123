#!/usr/bin/env bash
# Load test of the reference service (not part of CI).
#
# Seeds 100,000 users, drives "getdriversbyradius" (with and without the
# service's caches), the version 2 shoutout search and a signed-in inbox
# (with and without the service's cache of person records) with wrk for 30
# seconds each on loopback,
# then serves a static file of the same size as that answer with
# nginx and drives it the same way. Goal: the service answers at least 25% of
# nginx's requests per second, with no failed request.
#
# Then the nearby search from many positions: searches from N positions
# spread over the seeded region (bench/wrk/nearby.lua goes round them),
# without the answer cache (the person record cache stays on), against
# nginx serving a file of the average answer's size. Goal: at least 35% of
# nginx at 1,000,000 users and 1,000 positions, with no failed request.
#
#   bench/service_wrk.sh [--users N] [--duration SECONDS] [--connections N]
#                        [--positions N] [--data DIR] [--only-positions]
#
# --data DIR seeds into DIR once and reuses it in later runs (seeding a
# million users takes a minute or two; the inbox runs add 40 messages to it
# each time, and the drivers' availability windows, opened around the time
# of seeding, close in the hours after it). --only-positions runs only the
# searches from many positions (and nginx).
#
# --database postgresql runs the searches from many positions on PostgreSQL
# instead, one and two instances beside SQLite (bench/wrk/postgres.sh, which
# takes --users, --duration, --connections and --positions).
set -euo pipefail
cd "$(dirname "$0")/.."

users=100000
duration=30
connections=32
positions=1000
data=""
only_positions=0
database=sqlite
all_args=("$@")
usage="usage: $0 [--users N] [--duration SECONDS] [--connections N] [--positions N] [--data DIR] [--only-positions] [--database sqlite|postgresql]"
while (($#)); do
  case "$1" in
    --users) users="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --positions) positions="$2"; shift 2 ;;
    --data) data="$2"; shift 2 ;;
    --only-positions) only_positions=1; shift ;;
    --database) database="$2"; shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

# wrk and nginx are needed only here, so they are installed here.
missing=()
command -v wrk >/dev/null || missing+=(wrk)
[ -x /usr/sbin/nginx ] || missing+=(nginx-light)
if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "bench: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

./scripts/setup.sh
# An optimised build of its own. GCC 12 at -O3 reports null dereferences
# inside Asio's and the standard library's headers (false positives), which
# must not stop a measurement.
cmake -S . -B build/bench-service -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIDENEAR_TESTS=OFF \
  -DRIDENEAR_BENCH=OFF "-DCMAKE_CXX_FLAGS=-Wno-error=null-dereference" >/dev/null
cmake --build build/bench-service --target ridenear-service -- -j"$(nproc)"
bin=./build/bench-service/src/service/ridenear-service
case "$database" in
  sqlite) ;;
  postgresql) exec bench/wrk/postgres.sh "$bin" "${all_args[@]}" ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

work=$(mktemp -d)
service_pid=""
nginx_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "bench: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
[ -n "$data" ] || data="$work/data"
if [ -f "$data/seed.out" ]; then
  echo "bench: reusing the users seeded in $data ($(head -1 "$data/seed.out"))"
else
  echo "bench: seeding $users users over a region 300 km across"
  started=$SECONDS
  "$bin" seed --data "$data" --near 59.91,10.75 --users "$users" --radius-km 150 \
    --password-cost minimum --random-seed 42 >"$work/seed.out"
  cp "$work/seed.out" "$data/seed.out"
  echo "bench: seeding took $((SECONDS - started)) s"
fi
demo_password=$(sed -n 's/.*password \([0-9a-f]*\).*/\1/p' "$data/seed.out" | head -1)

start_service() {  # extra options
  # Emptied here, not only by the redirection in the background: otherwise
  # the wait below could read the previous service's line.
  : >"$work/service.out"
  "$bin" --data "$data" --listen 127.0.0.1:0 --threads "$(nproc)" "$@" >"$work/service.out" 2>"$work/service.err" &
  service_pid=$!
  for _ in $(seq 600); do grep -q listening "$work/service.out" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$work/service.out")
  [ -n "$port" ] || { echo "bench: the service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
}
stop_service() { kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=""; }

body='lat=59.91&lon=10.75&radius=50'
cat >"$work/post.lua" <<LUA
wrk.method = "POST"
wrk.body = "$body"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA

# The CPU time (user and system) the running service has used, in clock ticks.
service_ticks() { awk '{ print $14 + $15 }' "/proc/$service_pid/stat"; }
run_wrk() {  # url [script]
  local args=(-t2 -c"$connections" -d"${duration}s" --latency)
  [ $# -gt 1 ] && args+=(-s "$2")
  local before=""
  [ -n "$service_pid" ] && before=$(service_ticks)
  wrk "${args[@]}" "$1"
  # The machine is shared: CPU time per request says more about the
  # service's own cost than requests per second do.
  if [ -n "$before" ]; then
    echo "service CPU: $(( ($(service_ticks) - before) * 1000 / $(getconf CLK_TCK) )) ms in total"
  fi
}

# nginx serving a file of random bytes of the given size as answer.json.
serve_file() {  # size
  mkdir -p "$work/www" "$work/nginx"
  head -c "$1" /dev/urandom >"$work/www/answer.json"
  # nginx's workers run as an unprivileged user: let them read the file.
  chmod 755 "$work" "$work/www"
  chmod 644 "$work/www/answer.json"
  cat >"$work/nginx/nginx.conf" <<NGINX
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:18081;
    root $work/www;
    default_type application/json;
  }
}
NGINX
  /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:18081/answer.json && break; sleep 0.1; done
}
stop_nginx() { kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; }

if ((only_positions == 0)); then
start_service
curl -s -X POST -H 'Content-Type: application/x-www-form-urlencoded' --data "$body" \
  "http://127.0.0.1:$port/v1/?getdriversbyradius" >"$work/answer.json"
size=$(stat -c %s "$work/answer.json")
count=$(grep -o '"Pid"' "$work/answer.json" | wc -l)
echo "bench: one answer is $size bytes with $count drivers"

# Every request asks the same signed-out question, so the service's short
# cache of signed-out answers serves most of them; the second run turns the
# cache off and measures the query itself.
echo "bench: wrk against the service for ${duration}s"
run_wrk "http://127.0.0.1:$port/v1/?getdriversbyradius" "$work/post.lua" | tee "$work/service.wrk"
stop_service
start_service --nearby-cache-ms 0
echo "bench: wrk against the service without its answer cache for ${duration}s"
run_wrk "http://127.0.0.1:$port/v1/?getdriversbyradius" "$work/post.lua" | tee "$work/uncached.wrk"
stop_service
# The drivers do not move while wrk runs, so the query reuses the person
# records it wrote before; without that cache too, every listed driver is
# read and written on every request (as if all of them changed since).
start_service --nearby-cache-ms 0 --person-cache-mb 0
echo "bench: wrk against the service without the answer and person record caches for ${duration}s"
run_wrk "http://127.0.0.1:$port/v1/?getdriversbyradius" "$work/post.lua" | tee "$work/cold.wrk"
stop_service

# Version 2: the shoutout search (signed out), and the inbox of the demo
# user after he has written to 40 of the drivers near him.
start_service
key=$(curl -s -X POST --data "username=demo&password=$demo_password" "http://127.0.0.1:$port/v1/?login" |
  sed -n 's/.*"Key":"\([0-9a-f]*\)".*/\1/p')
[ -n "$key" ] || { echo "bench: the demo account did not sign in" >&2; exit 1; }
for pid in $(grep -o '"Pid":"[0-9a-f]*"' "$work/answer.json" | cut -d'"' -f4 | head -40); do
  curl -s -o /dev/null -H "Authorization: Token token=\"$key\"" \
    --data "ToUserId=$pid&Text=Can+you+take+me+to+the+airport%3F" "http://127.0.0.1:$port/v2/messages"
done
search="http://127.0.0.1:$port/v2/shoutouts/search/geocircle?lat=59.910000&lon=10.750000&radius=50.000000"
echo "bench: one shoutout search answer is $(curl -s "$search" | wc -c) bytes," \
  "one inbox $(curl -s -H "Authorization: Token token=\"$key\"" "http://127.0.0.1:$port/v2/messages/inbox" | wc -c) bytes"
echo "bench: wrk against the shoutout search for ${duration}s"
run_wrk "$search" | tee "$work/search.wrk"
cat >"$work/inbox.lua" <<LUA
wrk.headers["Authorization"] = 'Token token="$key"'
LUA
echo "bench: wrk against the inbox for ${duration}s"
run_wrk "http://127.0.0.1:$port/v2/messages/inbox" "$work/inbox.lua" | tee "$work/inbox.wrk"
stop_service
# Nothing is written while wrk runs, so the inbox reuses every person record
# it wrote before; without that cache every person is read and written on
# every request (what a list costs when all its people changed since).
start_service --person-cache-mb 0
echo "bench: wrk against the inbox without the person record cache for ${duration}s"
run_wrk "http://127.0.0.1:$port/v2/messages/inbox" "$work/inbox.lua" | tee "$work/inbox-cold.wrk"
stop_service

serve_file "$size"
echo "bench: wrk against nginx serving a $size-byte file for ${duration}s"
run_wrk "http://127.0.0.1:18081/answer.json" | tee "$work/nginx.wrk"
stop_nginx
fi


# Searches from many positions spread evenly over the seeded region (a disc
# 150 km across its radius), the same list on every run.
awk -v n="$positions" -v lat0=59.91 -v lon0=10.75 -v r=150 'BEGIN {
  srand(7); pi = atan2(0, -1); klat = 111.2; klon = 111.32 * cos(lat0 * pi / 180)
  for (i = 0; i < n; i++) {
    d = r * sqrt(rand()); b = 2 * pi * rand()
    printf "%.5f %.5f\n", lat0 + d * cos(b) / klat, lon0 + d * sin(b) / klon
  }
}' >"$work/positions"
start_service --nearby-cache-ms 0
echo "bench: wrk against the service without its answer cache, searching from $positions positions, for ${duration}s"
export NEARBY_POSITIONS="$work/positions"
run_wrk "http://127.0.0.1:$port/v1/?getdriversbyradius" bench/wrk/nearby.lua | tee "$work/positions.wrk"
stop_service
average=$(sed -n 's/^average answer: \([0-9]*\) bytes/\1/p' "$work/positions.wrk")
serve_file "$average"
echo "bench: wrk against nginx serving a $average-byte file for ${duration}s"
run_wrk "http://127.0.0.1:18081/answer.json" | tee "$work/nginx-positions.wrk"
stop_nginx

rps() { sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' "$1"; }
failures() {
  local non2xx errors
  non2xx=$(sed -n 's/.*Non-2xx or 3xx responses: *\([0-9]*\).*/\1/p' "$1")
  errors=$(sed -n 's/.*Socket errors: connect \([0-9]*\), read \([0-9]*\), write \([0-9]*\), timeout \([0-9]*\).*/\1+\2+\3+\4/p' "$1")
  echo $(( ${non2xx:-0} + ${errors:-0} ))
}
requests() { sed -n 's/^ *\([0-9]*\) requests in.*/\1/p' "$1"; }
cpu_per_request() {  # microseconds of service CPU per answered request
  local ms
  ms=$(sed -n 's/^service CPU: \([0-9]*\) ms in total/\1/p' "$1")
  [ -n "$ms" ] && echo $(( ms * 1000 / $(requests "$1") )) || echo "?"
}
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if ((only_positions == 0)); then
s=$(rps "$work/service.wrk"); u=$(rps "$work/uncached.wrk"); c=$(rps "$work/cold.wrk"); n=$(rps "$work/nginx.wrk")
sr=$(rps "$work/search.wrk"); ib=$(rps "$work/inbox.wrk"); ic=$(rps "$work/inbox-cold.wrk")
echo "service:           $s requests/s, $(failures "$work/service.wrk") failed, $(cpu_per_request "$work/service.wrk") us CPU each"
echo "service, no cache: $u requests/s, $(failures "$work/uncached.wrk") failed, $(cpu_per_request "$work/uncached.wrk") us CPU each"
echo "service, cold:     $c requests/s, $(failures "$work/cold.wrk") failed, $(cpu_per_request "$work/cold.wrk") us CPU each"
echo "shoutout search:   $sr requests/s, $(failures "$work/search.wrk") failed, $(cpu_per_request "$work/search.wrk") us CPU each"
echo "inbox:             $ib requests/s, $(failures "$work/inbox.wrk") failed, $(cpu_per_request "$work/inbox.wrk") us CPU each"
echo "inbox, no cache:   $ic requests/s, $(failures "$work/inbox-cold.wrk") failed, $(cpu_per_request "$work/inbox-cold.wrk") us CPU each"
echo "nginx:             $n requests/s, $(failures "$work/nginx.wrk") failed"
awk -v s="$s" -v u="$u" -v c="$c" -v n="$n" 'BEGIN { printf "ratio:   %.1f%% of nginx, %.1f%% without the answer cache, %.1f%% cold (goal: at least 25%%)\n", 100 * s / n, 100 * u / n, 100 * c / n }'
awk -v a="$sr" -v b="$ib" -v c="$ic" -v n="$n" \
  'BEGIN { printf "version 2: search %.1f%%, inbox %.1f%% (%.1f%% without the person cache) of nginx\n", 100 * a / n, 100 * b / n, 100 * c / n }'
fi
p=$(rps "$work/positions.wrk"); np=$(rps "$work/nginx-positions.wrk")
pf=$(sed -n 's/^failed requests: \([0-9]*\)/\1/p' "$work/positions.wrk")
echo "nearby from $positions positions, no answer cache: $p requests/s, $pf failed, $(cpu_per_request "$work/positions.wrk") us CPU each (answers of $average bytes on average)"
echo "nginx, $average-byte file:  $np requests/s, $(failures "$work/nginx-positions.wrk") failed"
awk -v p="$p" -v n="$np" 'BEGIN { printf "ratio:   %.1f%% of nginx from many positions (goal: at least 35%%)\n", 100 * p / n }'
