#!/usr/bin/env bash
# Builds the program and starts its window. Example segments are written first to
# build/app/example-segments: the window opens on its program folder build/app, whose direct
# sub-folders are work folders, so a first "Merge" there joins them.
set -euo pipefail
cd "$(dirname "$0")/.."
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
status=0
build/app/sacmerge || status=$?
exit $status
