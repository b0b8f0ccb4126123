#!/usr/bin/env bash
# Crash trials: a writer of the app's preferences and secure store killed
# (SIGKILL) at a random moment, STORE_TRIALS times (default 1000), and the
# reference service under concurrent writes killed at a random moment and
# restarted, SERVICE_TRIALS times (default 100). Builds the two test
# programs of the test preset (ASan + UBSan) first. The ordinary test run
# does a few trials of each.
#
#   scripts/crash-trials.sh [STORE_TRIALS [SERVICE_TRIALS]]
set -euo pipefail
cd "$(dirname "$0")/.."
store_trials="${1:-1000}"
service_trials="${2:-100}"
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test --target ridenear_platform_tests ridenear_service_tests ridenear-service -- -j2
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export TZ=Europe/Oslo LANG=en_US.UTF-8
echo "crash trials: preferences and secure store, $store_trials trials"
RIDENEAR_CRASH_TRIALS="$store_trials" ./build/test/tests/ridenear_platform_tests \
  --gtest_filter='CrashTrials.*' --gtest_brief=1
echo "crash trials: the service under concurrent writes, $service_trials trials"
RIDENEAR_CRASH_TRIALS="$service_trials" ./build/test/tests/ridenear_service_tests \
  --gtest_filter='ServiceCrashTrials.*' --gtest_brief=1
