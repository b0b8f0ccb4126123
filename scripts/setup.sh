#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when everything
# is present it prints nothing and returns at once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libicu-dev libcurl4-openssl-dev libsqlite3-dev sqlite3 libsodium-dev
  libgeographiclib-dev libcairo2-dev libpango1.0-dev libjpeg62-turbo-dev libpng-dev
  fonts-open-sans fonts-dejavu-core
  libfmt-dev libgtest-dev libgmock-dev libbenchmark-dev libasound2-dev
  ca-certificates locales tzdata
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
