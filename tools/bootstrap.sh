#!/usr/bin/env bash
# Installs what building (and, with --tests, testing; with --bench, benchmarking; with --fuzz,
# fuzzing; with --windows, cross-building and testing recordbook.exe) recordbook needs on Debian 12: the Debian packages that are missing, then the npm
# packages of package-lock.json. Idempotent.
# A fresh Debian with git and sudo (or root) is enough.
set -euo pipefail

cd "$(dirname "$0")/.."

fail() {
  echo "bootstrap: $*" >&2
  exit 1
}

# Libraries and data files, checked as Debian packages.
packages=(pkg-config libsqlite3-dev libmd-dev nettle-dev nlohmann-json3-dev zlib1g-dev
          libkainjow-mustache-dev media-types qt6-base-dev libxlsxwriter-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libgmock-dev chromium fonts-wqy-microhei sqlite3 curl nginx-light openssl
            poppler-utils python3-openpyxl zbar-tools libfaketime)
fi

# Tools, checked as commands ("command:package"), so that one installed another way (a newer
# Node, say) is used as it is rather than replaced.
tools=(g++:g++ cmake:cmake ninja:ninja-build git:git node:nodejs npm:npm)

system=$(. /etc/os-release 2>/dev/null && echo "$ID${ID_LIKE:+ $ID_LIKE}" || echo unknown)
if [[ " $system " != *" debian "* ]] ||
   ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  fail "this system ($system) is not Debian-like: it needs apt-get and dpkg; install what this script lists by hand"
fi
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(wrk apache2-utils nginx-light sqlite3 curl python3-openpyxl)
fi
# The Windows build: MinGW-w64 (posix threads) and its zlib, Wine to run its tests, Xvfb for its
# window, nsis for the installer, GoogleTest's source to build it for Windows, zip for the
# archive, python3 to check its read-me and openpyxl to read the workbooks it serves.
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 nsis xvfb googletest zip sqlite3 curl chromium
             fonts-wqy-microhei x11-utils imagemagick libz-mingw-w64-dev python3 python3-openpyxl)
fi
# libFuzzer and the sanitizer runtimes come with clang's runtime library package.
if [[ "${1:-}" == "--fuzz" ]]; then
  packages+=(clang libclang-rt-14-dev)
fi

missing=()
for tool in "${tools[@]}"; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || fail "installing ${missing[*]} needs root, and sudo is not installed"
    sudo true || fail "sudo does not let $(id -un) install ${missing[*]}; run as root"
    sudo=(sudo)
  fi
  # Another apt run holding the lock is waited for, not failed on.
  apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)
  echo "bootstrap: installing ${missing[*]}"
  # apt-get update warns and still succeeds when a source cannot be fetched.
  if ! update=$("${apt[@]}" update -qq 2>&1) || grep -qE '^E:|Failed to fetch' <<<"$update"; then
    reason=$(grep -m1 -E '^E:|Failed to fetch' <<<"$update" || echo "$update")
    fail "cannot reach Debian's package archive: ${reason//$'\n'/ }"
  fi
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

node_major=$(node -p 'process.versions.node.split(".")[0]')
((node_major >= 18)) || fail "node $(node --version) is too old: 18 or newer is needed"

# jquery 1.7.2 pulls build-time Node dependencies whose install scripts no longer run on this
# Node; nothing of ours needs them, so scripts stay off.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  if ! ping=$(npm ping --fetch-retries=1 --fetch-timeout=30000 2>&1); then
    reason=$(grep -m1 -o 'request to .*' <<<"$ping" || grep -m1 -oE 'code [A-Z_]+' <<<"$ping" || echo "$ping")
    fail "cannot reach the npm registry: ${reason//$'\n'/ }"
  fi
  npm ci --ignore-scripts --no-audit --no-fund
fi
