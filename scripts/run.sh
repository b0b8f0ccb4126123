#!/usr/bin/env bash
# The app's main job. Installs missing Debian packages, builds the release
# configuration and starts the app.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target ridenear -- -j"$(nproc)"
exec ./build/release/ridenear "$@"
