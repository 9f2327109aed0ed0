#!/usr/bin/env bash
# Builds and runs every test, then builds and runs them all again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows pass (scripts/test-windows.sh): the core and
# merge-run cross-built for Windows and tested through Wine. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
# The window toolkit's runtime folder, which the window's tests (and their discovery in the
# build) would otherwise leave in the temporary folder, goes with this run.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 900)

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
bash scripts/build.sh build-sanitize -DSACMERGE_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitize && ctest --output-on-failure -j"$(nproc)" --timeout 1800)

echo "== the Windows pass =="
bash scripts/test-windows.sh
