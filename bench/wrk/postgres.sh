#!/usr/bin/env bash
# The nearby search of the reference service on PostgreSQL, beside SQLite
# (not part of CI). Run through `bench/service_wrk.sh --database postgresql`,
# which installs wrk and nginx, builds the release binary and hands over to
# this script with it:
#
#   bench/wrk/postgres.sh BINARY [--users N] [--duration SECONDS]
#                         [--connections N] [--positions N]
#
# Starts a PostgreSQL server of its own in a temporary directory (Unix
# socket in that directory only, no TCP; stopped at the end, also when the
# script fails or is interrupted), makes a database with PostGIS, seeds N
# users (100,000 by default) into it with `ridenear-service seed`, and the
# same users into a SQLite directory. Then wrk drives "getdriversbyradius"
# (version 1, signed out, without the answer cache, the person record cache
# on) from the positions bench/wrk/nearby.lua goes round, for SECONDS each
# (15 by default: the machine is small and shared):
#
#   1. one instance on PostgreSQL;
#   2. one instance on PostgreSQL behind nginx (what the proxy itself costs);
#   3. two instances on the same PostgreSQL database behind nginx, an
#      upstream with both;
#   4. one instance on SQLite.
#
# Reports requests per second, failed requests (HTTP errors, socket errors
# and answers with an error code; any failure makes the script fail), the
# CPU time per request of the service instances, of PostgreSQL's processes
# and of nginx, and the load average before each run.
set -euo pipefail
cd "$(dirname "$0")/../.."

usage="usage: bench/service_wrk.sh --database postgresql [--users N] [--duration SECONDS] [--connections N] [--positions N]"
bin="${1:-}"
[ -n "$bin" ] && [ -x "$bin" ] || { echo "$usage" >&2; exit 2; }
shift
users=100000
duration=15
connections=32
positions=1000
while (($#)); do
  case "$1" in
    --database) [ "${2:-}" = postgresql ] || { echo "$usage" >&2; exit 2; }; shift 2 ;;
    --users) users="$2"; shift 2 ;;
    --duration) duration="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --positions) positions="$2"; shift 2 ;;
    --data | --only-positions)
      echo "bench: $1 is for the SQLite runs only (the PostgreSQL runs seed a private server each time)" >&2
      exit 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
for n in "$users" "$duration" "$connections" "$positions"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "$usage" >&2; exit 2; }
done

# PostgreSQL's server programs: the newest installed (scripts/setup.sh
# installs them), or those of RIDENEAR_POSTGRES_BINDIR, as for the tests.
pgbin="${RIDENEAR_POSTGRES_BINDIR:-}"
if [ -z "$pgbin" ]; then
  version=$(find /usr/lib/postgresql -mindepth 1 -maxdepth 1 -regex '.*/[0-9]+' -printf '%f\n' 2>/dev/null | sort -n | tail -1)
  [ -n "$version" ] && pgbin="/usr/lib/postgresql/$version/bin"
fi
for program in initdb pg_ctl psql; do
  [ -x "$pgbin/$program" ] || { echo "bench: PostgreSQL's $program is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

# Short, so the socket's path fits in sockaddr_un.
work=$(mktemp -d /tmp/ridenear-pgbench-XXXXXX)
pg="$work/pg"
mkdir "$pg"
# initdb and postgres refuse to run as root: under root they run as the
# user postgres, who owns their directory.
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "bench: running as root, and there is no user postgres to run PostgreSQL as" >&2; exit 1; }
  chown postgres: "$pg"
  chmod 711 "$work"  # postgres passes through, and reads nothing else here
  as_pg=(runuser -u postgres --)
fi
pg_started=0
service_pids=()
nginx_pid=""
cleanup() {
  local pid
  # A second interruption must not leave the server running.
  trap '' INT TERM
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if ((pg_started)); then
    # A fast shutdown ends the sessions still open.
    (cd "$pg" && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pg/data" -m fast -w stop >/dev/null) ||
      echo "bench: PostgreSQL did not stop (or never started)" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "bench: load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "bench: starting PostgreSQL ($pgbin) in $pg"
(cd "$pg" && "${as_pg[@]}" "$pgbin/initdb" -D "$pg/data" -U postgres -A trust -E UTF8 --no-locale \
  --no-instructions >"$pg/initdb.log" 2>&1) ||
  { echo "bench: initdb failed:" >&2; tail -20 "$pg/initdb.log" >&2; exit 1; }
pg_started=1
# No TCP; the socket is the owner's only. The database of 100,000 users fits
# in the shared buffers.
(cd "$pg" && "${as_pg[@]}" "$pgbin/pg_ctl" -D "$pg/data" -l "$pg/server.log" -w -t 120 \
  -o "-k $pg -c listen_addresses= -c unix_socket_permissions=0700 -c shared_buffers=256MB" start >/dev/null) ||
  { echo "bench: PostgreSQL did not start:" >&2; tail -20 "$pg/server.log" >&2; exit 1; }
psql() { "${as_pg[@]}" "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$pg" -U postgres "$@"; }
(cd "$pg" && psql -d postgres -c "CREATE DATABASE ridenear" && psql -d ridenear -c "CREATE EXTENSION postgis") ||
  { echo "bench: could not make the database with PostGIS (is PostGIS installed? scripts/setup.sh installs it)" >&2; exit 1; }
database="postgresql://postgres@/ridenear?host=$pg"
# The PostgreSQL server's processes: the postmaster and its children.
postmaster_pid=$(head -1 "$pg/data/postmaster.pid")

seed() {  # where...
  "$bin" seed "$@" --near 59.91,10.75 --users "$users" --radius-km 150 --password-cost minimum --random-seed 42
}
echo "bench: seeding $users users over a region 300 km across into PostgreSQL"
started=$SECONDS
seed --data "$work/pg-files-seed" --database "$database" >"$work/seed-pg.out"
echo "bench: $(head -1 "$work/seed-pg.out"), in $((SECONDS - started)) s"
# Fresh statistics for the planner after the bulk load.
(cd "$pg" && psql -d ridenear -c "VACUUM ANALYZE")
echo "bench: seeding the same users into SQLite"
started=$SECONDS
seed --data "$work/sqlite" >"$work/seed-sqlite.out"
echo "bench: $(head -1 "$work/seed-sqlite.out"), in $((SECONDS - started)) s"

# Searches from many positions spread evenly over the seeded region, the
# same list as bench/service_wrk.sh's.
awk -v n="$positions" -v lat0=59.91 -v lon0=10.75 -v r=150 'BEGIN {
  srand(7); pi = atan2(0, -1); klat = 111.2; klon = 111.32 * cos(lat0 * pi / 180)
  for (i = 0; i < n; i++) {
    d = r * sqrt(rand()); b = 2 * pi * rand()
    printf "%.5f %.5f\n", lat0 + d * cos(b) / klat, lon0 + d * sin(b) / klon
  }
}' >"$work/positions"
export NEARBY_POSITIONS="$work/positions"

ports=()
start_service() {  # name data-dir [options...]
  local name="$1" data="$2" out="$work/$1.out" port=""
  shift 2
  : >"$out"
  "$bin" --data "$data" --listen 127.0.0.1:0 --threads "$(nproc)" --nearby-cache-ms 0 --quiet "$@" \
    >"$out" 2>"$work/$name.err" &
  service_pids+=($!)
  for _ in $(seq 600); do grep -q listening "$out" && break; sleep 0.1; done
  port=$(sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)$/\1/p' "$out")
  [ -n "$port" ] || { echo "bench: the service $name did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
  ports+=("$port")
}
stop_services() {
  local pid
  for pid in "${service_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  service_pids=()
  ports=()
}

# nginx in front of the running instances, an upstream with each of them,
# on port 18082. Connections to the instances are kept open (as wrk keeps
# its own), and whole answers are buffered in memory, never in a file.
proxy_port=18082
start_proxy() {
  local port servers=""
  for port in "${ports[@]}"; do servers+="    server 127.0.0.1:$port;"$'\n'; done
  mkdir -p "$work/nginx"
  cat >"$work/nginx/nginx.conf" <<NGINX
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  upstream ridenear {
$servers    keepalive 64;
  }
  server {
    listen 127.0.0.1:$proxy_port;
    location / {
      proxy_pass http://ridenear;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_buffer_size 16k;
      proxy_buffers 8 16k;
      proxy_max_temp_file_size 0;
    }
  }
}
NGINX
  if curl -s -o /dev/null "http://127.0.0.1:$proxy_port/"; then
    echo "bench: port $proxy_port is taken" >&2
    exit 1
  fi
  /usr/sbin/nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null --data 'lat=59.91&lon=10.75&radius=50' "http://127.0.0.1:$proxy_port/v1/?getdriversbyradius" && return
    sleep 0.1
  done
  echo "bench: nginx did not start" >&2
  cat "$work/nginx/error.log" >&2
  exit 1
}
stop_proxy() { kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""; }

# CPU time (user and system), in clock ticks, of a process; with "reaped",
# also that of the children it has waited for.
proc_ticks() {  # pid [reaped]
  local stat
  local -a f
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
  # The fields after the name (in brackets, which may hold spaces): the
  # state is field 3, utime 14, stime 15, cutime 16, cstime 17.
  read -r -a f <<<"${stat##*) }"
  if [ -n "${2:-}" ]; then echo $((f[11] + f[12] + f[13] + f[14])); else echo $((f[11] + f[12])); fi
}
# Of processes and their children, the running and the reaped ones.
sum_ticks() {  # pids...
  local total=0 pid child
  for pid in "$@"; do
    total=$((total + $(proc_ticks "$pid" reaped)))
    for child in $(ps -o pid= --ppid "$pid"); do total=$((total + $(proc_ticks "$child"))); done
  done
  echo "$total"
}

# wrk with the searches from many positions; the results go to $work/NAME.wrk.
run() {  # name url
  local name="$1" url="$2" s0 p0 n0=0 hz
  hz=$(getconf CLK_TCK)
  echo "bench: $name: load average $(cut -d' ' -f1-3 /proc/loadavg); wrk for ${duration}s" | tee "$work/$name.wrk"
  s0=$(sum_ticks "${service_pids[@]}")
  p0=$(sum_ticks "$postmaster_pid")
  [ -n "$nginx_pid" ] && n0=$(sum_ticks "$nginx_pid")
  wrk -t2 -c"$connections" -d"${duration}s" --latency -s bench/wrk/nearby.lua "$url" | tee -a "$work/$name.wrk"
  {
    echo "service CPU: $(( ($(sum_ticks "${service_pids[@]}") - s0) * 1000 / hz )) ms in total"
    if ((measure_pg)); then echo "PostgreSQL CPU: $(( ($(sum_ticks "$postmaster_pid") - p0) * 1000 / hz )) ms in total"; fi
    if [ -n "$nginx_pid" ]; then echo "nginx CPU: $(( ($(sum_ticks "$nginx_pid") - n0) * 1000 / hz )) ms in total"; fi
  } | tee -a "$work/$name.wrk"
}

nearby="/v1/?getdriversbyradius"
measure_pg=1
start_service pg-a "$work/pg-a-files" --database "$database"
run pg-one "http://127.0.0.1:${ports[0]}$nearby"
start_proxy
run pg-one-proxied "http://127.0.0.1:$proxy_port$nearby"
stop_proxy
start_service pg-b "$work/pg-b-files" --database "$database"
start_proxy
run pg-two-proxied "http://127.0.0.1:$proxy_port$nearby"
stop_proxy
stop_services
# The SQLite run has no PostgreSQL to measure (its processes idle meanwhile).
measure_pg=0
start_service sqlite "$work/sqlite"
run sqlite "http://127.0.0.1:${ports[0]}$nearby"
stop_services

field() { sed -n "s/$2/\\1/p" "$work/$1.wrk" | head -1; }
per_request() {  # name what: microseconds of CPU per answered request
  local ms n
  ms=$(field "$1" "^$2 CPU: \\([0-9]*\\) ms in total")
  n=$(field "$1" '^ *\([0-9]*\) requests in.*')
  if [ -n "$ms" ] && [ -n "$n" ] && ((n > 0)); then echo "$(( ms * 1000 / n )) us"; else echo "-"; fi
}
failed=0
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores;" \
  "$users users, wrk -t2 -c$connections, ${duration}s each, $positions positions, answer cache off"
printf '%-36s %10s %8s %10s %12s %10s %s\n' run requests/s failed service PostgreSQL nginx "load at start"
for row in "pg-one:PostgreSQL, one instance" "pg-one-proxied:PostgreSQL, one behind nginx" \
  "pg-two-proxied:PostgreSQL, two behind nginx" "sqlite:SQLite, one instance"; do
  name="${row%%:*}"
  nf=$(field "$name" '^failed requests: \([0-9]*\)')
  [ "${nf:-1}" = 0 ] || failed=1
  printf '%-36s %10s %8s %10s %12s %10s %s\n' "${row#*:}" "$(field "$name" '^Requests\/sec: *\([0-9.]*\)')" "${nf:-?}" \
    "$(per_request "$name" service)" "$(per_request "$name" PostgreSQL)" "$(per_request "$name" nginx)" \
    "$(field "$name" '.*load average \([0-9. ]*\);.*')"
done
echo "(CPU columns: CPU time per answered request, user and system, of the service instances, of PostgreSQL's processes, of nginx)"
echo "average answer: $(field sqlite '^average answer: \([0-9]*\) bytes') bytes on SQLite," \
  "$(field pg-one '^average answer: \([0-9]*\) bytes') bytes on PostgreSQL"
if ((failed)); then
  echo "bench: some requests failed" >&2
  exit 1
fi
