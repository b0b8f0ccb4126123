#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs every test. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset test >/dev/null
cmake --build --preset test -- -j"$(nproc)"
ctest --preset test
