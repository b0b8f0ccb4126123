#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test. Installs missing Debian packages first.
#
# The tests keep what they leave (their directories with the service's and
# the app's logs, stores and databases, and the lines the code logged) under
# build/test/leftovers, and afterwards that and the test log are looked
# through for the passwords, card numbers, PINs and keys the tests used
# (scripts/secrets_scan.py): a secret found there fails the run. The
# leftovers are removed when nothing was found.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -- -j"$(nproc)"
leftovers="$PWD/build/test/leftovers"
rm -rf "$leftovers"
status=0
RIDENEAR_TEST_LEFTOVERS="$leftovers" ctest --preset test || status=$?
if python3 scripts/secrets_scan.py "$leftovers" build/test/Testing/Temporary/LastTest.log; then
  rm -rf "$leftovers"
else
  echo "secrets scan: the findings above are in $leftovers" >&2
  status=1
fi
exit "$status"
