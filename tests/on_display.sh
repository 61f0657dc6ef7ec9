#!/usr/bin/env bash
# Runs one GUI test on an X display of its own: a fresh Xvfb per test, so
# tests run side by side never share a pointer, a keyboard, the focus or
# the clipboard.
#   tests/on_display.sh COMMAND [ARG...]
# Xvfb takes a free display number itself (-displayfd) and so no two tests
# started at the same moment can pick the same one, as xvfb-run -a can.
set -uo pipefail

# Listing a GoogleTest program's cases (at build time) needs no display;
# nor does a command this script already runs.
if [ "${VORBEL_OWN_DISPLAY:-}" = 1 ]; then exec "$@"; fi
for arg in "$@"; do
  if [ "$arg" = --gtest_list_tests ]; then exec "$@"; fi
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/vorbel-display.XXXXXX") || exit 1
xpid=""
cpid=""
finish() {
  [ -n "$cpid" ] && kill "$cpid" 2>/dev/null
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 143' TERM INT HUP

# A cookie as xvfb-run makes one: the server loads every entry of the file
# whatever its display number, the clients need the one of the real number.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d " \n")
: > "$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie" || exit 1

# Read through a pipe, the number arrives with no polling: Xvfb writes it
# with its newline once it takes clients, and a server that dies first
# closes the pipe.
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp -screen 0 1600x1000x24 +extension GLX \
  3>"$dir/display" 2>"$dir/xvfb.log" &
xpid=$!
number=""
read -r -t 30 number < "$dir/display"
if [ -z "$number" ]; then
  echo "on_display.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$dir/auth" add ":$number" . "$cookie" || exit 1

export DISPLAY=":$number" XAUTHORITY="$dir/auth" VORBEL_OWN_DISPLAY=1
export LIBGL_ALWAYS_SOFTWARE=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
"$@" &
cpid=$!
wait "$cpid"
status=$?
cpid=""
exit "$status"
