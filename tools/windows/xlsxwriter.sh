#!/usr/bin/env bash
# Fetches the libxlsxwriter source the Windows build compiles in and prints its folder: the
# upstream archive of Debian 12's source package of the library (the release of the Linux build's
# libxlsxwriter-dev), straight from Debian's pool by its address, so that a machine needs no
# deb-src entry, apt state or root for it. The archive is checked against its known digest
# before use, whichever address gave it.
set -euo pipefail

archive=libxlsxwriter_1.1.4.orig.tar.gz
sha256=b379eb35fdd9c653ebe72485b9c992f612c7ea66f732784457997d6e782f619b
# Debian's mirror while Debian 12 is on it; then the snapshot archive, which keeps every file
# Debian published, by its SHA-1.
urls=(http://deb.debian.org/debian/pool/main/libx/libxlsxwriter/$archive
      https://snapshot.debian.org/file/90673c3dab35af3c11e16857af53a0ac9285d106)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/recordbook-win
source=$cache/libxlsxwriter-1.1.4
if [[ ! -f $source/src/workbook.c ]]; then
  mkdir -p "$cache"
  if [[ ! -f $cache/$archive ]]; then
    for url in "${urls[@]}"; do
      if curl -fsSL --retry 2 -o "$cache/$archive.part" "$url"; then
        mv "$cache/$archive.part" "$cache/$archive"
        break
      fi
    done
    [[ -f $cache/$archive ]] || { echo "xlsxwriter: cannot fetch $archive" >&2; exit 1; }
  fi
  if ! echo "$sha256  $cache/$archive" | sha256sum --check --quiet; then
    rm -f "$cache/$archive"
    exit 1
  fi
  rm -rf "$cache/unpack" && mkdir -p "$cache/unpack"
  tar -xzf "$cache/$archive" -C "$cache/unpack"
  grep -q '#define LXW_VERSION *"1.1.4"' "$cache/unpack/libxlsxwriter-RELEASE_1.1.4/include/xlsxwriter.h"
  mv "$cache/unpack/libxlsxwriter-RELEASE_1.1.4" "$source"
  rm -rf "$cache/unpack"
fi
echo "$source"
