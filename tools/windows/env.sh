# Shared by the stages of tools/windows.sh (sourced, not run): where the Windows build lives and
# how Wine is started. Every stage may be run on its own once the build stage has run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build-win
# Debian's 64-bit Wine; its launcher is not on PATH.
wine=${RB_WINE:-/usr/lib/wine/wine64}
# A prefix of the checkout's own (made on first use), so that parallel checkouts never share one.
export WINEPREFIX=${WINEPREFIX:-$root/.wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}  # no Mono or Gecko installer prompts

# The Windows form (Z:\...) of a path of this machine.
winpath() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# Says what failed, in which stage, and ends the stage.
fail() {
  echo "windows: $*" >&2
  exit 1
}
