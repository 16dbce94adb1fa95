#!/usr/bin/env bash
# Installs what building (and, with --tests, testing; with --bench, benchmarking) recordbook
# needs on Debian 12: the Debian packages that are missing, then the npm packages of
# package-lock.json. Idempotent.
set -euo pipefail

cd "$(dirname "$0")/.."

packages=(pkg-config libsqlite3-dev libssl-dev libinih-dev nlohmann-json3-dev
          libkainjow-mustache-dev media-types qt6-base-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libgmock-dev chromium fonts-wqy-microhei sqlite3 curl)
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(wrk nginx-light sqlite3 curl)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  echo "bootstrap: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# jquery 1.7.2 pulls build-time Node dependencies whose install scripts no longer run on this
# Node; nothing of ours needs them, so scripts stay off.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --ignore-scripts --no-audit --no-fund
fi
