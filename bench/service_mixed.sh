#!/usr/bin/env bash
# A mixed load on the reference service (not part of CI): with N seeded
# users and 100 signed-in accounts, wrk sends for D seconds nearby driver
# searches from varied positions (40%), position updates (25%), messages
# (15%) and shoutout searches from varied positions (20%)
# (bench/wrk/mixed.lua) while 1,000 push streams are held open
# (bench/push_streams.py, 10 devices of each account). Reports requests per
# second, failed requests (HTTP errors, socket errors and version 1 answers
# with an error code; goal: 0), the p99 latency, and whether every push
# stream stayed open.
#
#   bench/service_mixed.sh [--users N] [--duration SECONDS] [--connections N] [--streams N]
set -euo pipefail
cd "$(dirname "$0")/.."

users=100000
duration=60
connections=32
streams=1000
while (($#)); do
  case "$1" in
    --users) users="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --streams) streams="$2"; shift 2 ;;
    *) echo "usage: $0 [--users N] [--duration SECONDS] [--connections N] [--streams N]" >&2; exit 2 ;;
  esac
done
accounts=100
devices=$(( (streams + accounts - 1) / accounts ))

if ! command -v wrk >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "bench: installing wrk"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends wrk >/dev/null
fi
./scripts/setup.sh
cmake -S . -B build/bench-service -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIDENEAR_TESTS=OFF \
  -DRIDENEAR_BENCH=OFF "-DCMAKE_CXX_FLAGS=-Wno-error=null-dereference" >/dev/null
cmake --build build/bench-service --target ridenear-service -- -j"$(nproc)"
bin=./build/bench-service/src/service/ridenear-service

work=$(mktemp -d)
service_pid=""
holder_pid=""
cleanup() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"

echo "bench: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "bench: seeding $users users over a region 300 km across, and $accounts accounts"
"$bin" seed --data "$work/data" --near 59.91,10.75 --users "$users" --radius-km 150 \
  --password-cost minimum --random-seed 42 >/dev/null
for i in $(seq "$accounts"); do
  echo "bench-password-$i" | "$bin" user add "rider$i" --data "$work/data" --password-cost minimum >/dev/null
done

"$bin" --data "$work/data" --listen 127.0.0.1:0 --threads "$(nproc)" --quiet \
  --push-devices-per-user "$devices" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q listening "$work/service.out" && break; sleep 0.1; done
port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$work/service.out")
[ -n "$port" ] || { echo "bench: the service did not start" >&2; cat "$work/service.err" >&2; exit 1; }
base="http://127.0.0.1:$port"

: >"$work/users"
: >"$work/streams"
for i in $(seq "$accounts"); do
  key=$(curl -s --data "username=rider$i&password=bench-password-$i" "$base/v1/?login" |
    sed -n 's/.*"Key":"\([0-9a-f]*\)".*/\1/p')
  pid=$(curl -s --data "authkey=$key" "$base/v1/?getuserself" | sed -n 's/.*"Pid":"\([0-9a-f]*\)".*/\1/p')
  [ -n "$key" ] && [ -n "$pid" ] || { echo "bench: rider$i did not sign in" >&2; exit 1; }
  echo "$key $pid" >>"$work/users"
  for d in $(seq "$devices"); do
    token=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
    curl -s -o /dev/null -H "Authorization: Token token=\"$key\"" --data "DeviceToken=$token" "$base/v2/push/apple"
    echo "$key $token" >>"$work/streams"
  done
done
head -n "$streams" "$work/streams" >"$work/streams.used"

python3 bench/push_streams.py "$port" "$work/streams.used" >"$work/holder.out" 2>&1 &
holder_pid=$!
for _ in $(seq 300); do
  grep -q "push streams: $streams open" "$work/holder.out" && break
  sleep 0.1
done
echo "bench: $(tail -1 "$work/holder.out") before the run"

echo "bench: wrk with the mixed workload for ${duration}s ($connections connections)"
MIXED_USERS="$work/users" wrk -t2 -c"$connections" -d"${duration}s" --latency -s bench/wrk/mixed.lua "$base" |
  tee "$work/mixed.wrk"
echo "bench: $(tail -1 "$work/holder.out") after the run"
kill "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=""

rps=$(sed -n 's/^Requests\/sec: *\([0-9.]*\)/\1/p' "$work/mixed.wrk")
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "mixed: $rps requests/s, $(sed -n 's/^failed requests: //p' "$work/mixed.wrk") failed," \
  "p99 $(sed -n 's/^p99 latency: //p' "$work/mixed.wrk"), with $streams push streams held"
echo "$(tail -1 "$work/holder.out")"
