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

# Compiles a helper of tools/windows/ that runs inside Wine: compile_helper SOURCE OUTPUT [LIBS...]
compile_helper() {
  local source=$1 output=$2
  shift 2
  x86_64-w64-mingw32-g++-posix -std=c++20 -municode -static -O2 -Wall -Wextra -Werror \
    -DUNICODE -D_UNICODE -o "$output" "$source" "$@"
}
