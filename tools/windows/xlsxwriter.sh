#!/usr/bin/env bash
# Fetches the libxlsxwriter source the Windows build compiles in and prints its folder: Debian 12's
# source package of the library (the release of the Linux build's libxlsxwriter-dev), through
# apt-get with a source list and a package state of its own, so the machine's apt settings stay
# as they are. The upstream archive is checked against its known digest before use.
set -euo pipefail

package=libxlsxwriter=1.1.4-2
archive=libxlsxwriter_1.1.4.orig.tar.gz
sha256=b379eb35fdd9c653ebe72485b9c992f612c7ea66f732784457997d6e782f619b
cache=${XDG_CACHE_HOME:-$HOME/.cache}/recordbook-win
source=$cache/libxlsxwriter-1.1.4
if [[ ! -f $source/src/workbook.c ]]; then
  mkdir -p "$cache"
  if [[ ! -f $cache/$archive ]]; then
    apt=$cache/apt
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial"
    cat >"$apt/parts/debian-source.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    options=(-qq -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
             -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    apt-get "${options[@]}" update >/dev/null
    (cd "$cache" && apt-get "${options[@]}" source --download-only "$package" >/dev/null 2>&1)
  fi
  echo "$sha256  $cache/$archive" | sha256sum --check --quiet
  rm -rf "$cache/unpack" && mkdir -p "$cache/unpack"
  tar -xzf "$cache/$archive" -C "$cache/unpack"
  grep -q '#define LXW_VERSION *"1.1.4"' "$cache/unpack/libxlsxwriter-RELEASE_1.1.4/include/xlsxwriter.h"
  mv "$cache/unpack/libxlsxwriter-RELEASE_1.1.4" "$source"
  rm -rf "$cache/unpack"
fi
echo "$source"
