#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ (preset "fuzz": clang 14 from
# Debian, AddressSanitizer + UndefinedBehaviorSanitizer) and runs each of
# them for SECONDS (default 60), one after the other, starting from the
# committed seed corpus (fuzz/corpus/<target>) and the kept inputs of fixed
# crashes (fuzz/regressions/<target>). What a run adds to the corpus stays
# in build/fuzz/corpus; a crashing input is written to build/fuzz/artifacts.
# Prints the executions and time of each target; fails when any target
# found a crash.
#
# RIDENEAR_FUZZ_SEED fixes libFuzzer's seed (CI does, so that a failure it
# reports is found again by running as long or longer with the same seed
# from the committed corpus alone); unset, each run draws its own.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
./scripts/setup.sh
# libFuzzer comes with Debian's clang; its runtime is a package of its own.
clang_packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${clang_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "fuzz: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -- -j2

if (($#)); then
  targets=("$@")
else
  targets=()
  for source in fuzz/targets/*.cpp; do
    name="$(basename "$source" .cpp)"
    targets+=("$name")
  done
fi

mkdir -p build/fuzz/corpus build/fuzz/artifacts build/fuzz/logs
failed=()
total_runs=0
printf '%-14s %12s %8s %8s  %s\n' target executions seconds corpus result
for name in "${targets[@]}"; do
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  dirs=("$work" "fuzz/corpus/$name")
  if [ -d "fuzz/regressions/$name" ]; then dirs+=("fuzz/regressions/$name"); fi
  log="build/fuzz/logs/$name.log"
  status=0
  # -timeout: one input taking this long counts as a hang; -rss_limit_mb:
  # the targets decode pictures of at most a few MB.
  "build/fuzz/fuzz/$name" -max_total_time="$seconds" -seed="${RIDENEAR_FUZZ_SEED:-0}" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$name-" "${dirs[@]}" >"$log" 2>&1 || status=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  took="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n1)"
  corpus="$(find "$work" -type f | wc -l)"
  result=ok
  if [ "$status" -ne 0 ]; then
    result="FAILED (see $log)"
    failed+=("$name")
  fi
  total_runs=$((total_runs + ${runs:-0}))
  printf '%-14s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${took:-?}" "$corpus" "$result"
done
echo "fuzz: ${#targets[@]} targets, $total_runs executions, ${#failed[@]} failed"
if ((${#failed[@]})); then
  for name in "${failed[@]}"; do
    echo "---- $name"
    grep -a -E "broken property|ERROR|SUMMARY|answered|Test unit written" "build/fuzz/logs/$name.log" | head -n 20 || true
  done
  exit 1
fi
