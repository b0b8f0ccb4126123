#!/usr/bin/env bash
# The app's main job: installs missing Debian packages, builds the release
# configuration, starts the local reference service with demo data (seeded on
# the first run) and opens the app's window against it. The service stops
# when the window is closed (or on Ctrl-C).
#
#   scripts/run.sh [--profile DIR] [--near LAT,LON]
set -euo pipefail
cd "$(dirname "$0")/.."

profile="${RIDENEAR_PROFILE:-$HOME/.local/share/ridenear-demo}"
near="59.9139,10.7522"
while (($#)); do
  case "$1" in
    --profile) profile="$2"; shift 2 ;;
    --near) near="$2"; shift 2 ;;
    *) echo "usage: $0 [--profile DIR] [--near LAT,LON]" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target ridenear ridenear-service -- -j"$(nproc)"

service=./build/release/src/service/ridenear-service
data="$profile/service"
mkdir -p "$data"
if [ ! -e "$data/ridenear.sqlite" ]; then
  echo "Seeding demo data near $near (the demo password is printed once):"
  "$service" seed --data "$data" --near "$near"
fi

log="$profile/service.log"
"$service" --data "$data" --listen 127.0.0.1:0 --demo-activity >"$log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null || true' EXIT INT TERM
url=""
for _ in $(seq 1 100); do
  url=$(grep -o 'http://127.0.0.1:[0-9]*' "$log" | head -n1 || true)
  [ -n "$url" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$url" ] || { echo "the service did not start; see $log" >&2; exit 1; }
echo "ridenear-service is listening on $url (log: $log)"

# The window stays open until it is closed; without a display the app says
# so in one line and points to its headless commands.
status=0
# Cards are tokenised by the local service's card processor stand-in, with
# the publishable key it accepts by default.
RIDENEAR_SERVICE_BASE_URL="$url" RIDENEAR_SOCIAL_ENDPOINT="$url/social" \
  RIDENEAR_PAYMENTS_PUBLISHABLE_KEY="${RIDENEAR_PAYMENTS_PUBLISHABLE_KEY:-pk_test_ridenear_local}" \
  ./build/release/ridenear --profile "$profile/app" ||
  status=$?
exit "$status"
