#!/usr/bin/env bash
# Builds the program and starts its window. A scratch folder of example segments is written
# under /tmp first, so there is something to merge that is not yours.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
scratch=$(mktemp -d /tmp/sacmerge-example-XXXXXX)
build/make-segments "$scratch" >/dev/null
echo "Example segments to try the program on: $scratch"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to show the window on. Run it on a virtual X display:" >&2
  echo "    LC_TIME=de_DE.UTF-8 xvfb-run -a bash scripts/run.sh" >&2
  echo "or merge the examples without a window:  build/merge-run $scratch" >&2
  exit 1
fi
exec build/app/sacmerge
