#!/usr/bin/env bash
# Builds the program and starts its window. Example segments are written first to
# build/app/example-segments: the window opens on its program folder build/app, whose direct
# sub-folders are work folders, so a first "Merge" there joins them.
set -euo pipefail
cd "$(dirname "$0")/.."

# True where the window would show on nothing anyone sees: Qt's offscreen or minimal
# platform, or an X display of this machine served by Xvfb (as under xvfb-run), whose
# process the display's lock file names.
display_is_virtual() {
  case ${QT_QPA_PLATFORM:-} in
    offscreen* | minimal*) return 0 ;;
    xcb*) ;;
    *) [ -z "${WAYLAND_DISPLAY:-}" ] || return 1 ;;
  esac
  local number=${DISPLAY:-}
  [[ $number == :* ]] || return 1
  number=${number#:}
  number=${number%%.*}
  [[ $number =~ ^[0-9]+$ ]] || return 1
  local pid
  pid=$(tr -d ' \n' <"/tmp/.X$number-lock" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]
}

bash scripts/build.sh build
examples=build/app/example-segments
rm -rf "$examples"
build/make-segments "$examples" >/dev/null
echo "Example segments to try the program on: $examples"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to show the window on. Run it on a virtual X display:" >&2
  echo "    bash scripts/install-deps.sh && LC_TIME=de_DE.UTF-8 xvfb-run -a bash scripts/run.sh" >&2
  echo "or merge the examples without a window:  build/merge-run $examples" >&2
  exit 1
fi
# The window toolkit's runtime folder, where none is given (as under xvfb-run), is one of
# this run's own and goes with it.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
# Where nobody sees the window, its message box on refused regional settings would wait for
# an OK that never comes: there the window's own check runs first, and a refusal ends the
# run with the window's message on standard error.
if display_is_virtual; then
  if ! build/app/check-date-format; then
    echo "The window was not started: on this virtual display nobody would see its message." >&2
    echo "Give it a locale whose short date uses \".\", for example:" >&2
    echo "    LC_TIME=de_DE.UTF-8 xvfb-run -a bash scripts/run.sh" >&2
    exit 1
  fi
fi
status=0
build/app/sacmerge || status=$?
exit $status
