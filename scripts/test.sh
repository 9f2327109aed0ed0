#!/usr/bin/env bash
# Builds and runs every test, then builds and runs them all again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then checks the packages (scripts/test-package.sh: a build
# without the tests, the Debian package, installed into a scratch folder and run), then the
# Windows pass (scripts/test-windows.sh): the core and merge-run cross-built for Windows and
# tested through Wine, and the zip for Windows users. Fails when any test fails.
#
# Everything it needs is installed first, in one apt run, so that nothing stops for a
# password later on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
export QT_QPA_PLATFORM=offscreen
# The window toolkit's runtime folder, which the window's tests (and their discovery in the
# build) would otherwise leave in the temporary folder, goes with this run.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

bash scripts/build.sh build
bash scripts/run-tests.sh build -- -j"$(nproc)" --timeout 900

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
bash scripts/build.sh build-sanitize -DSACMERGE_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/run-tests.sh build-sanitize -- -j"$(nproc)" --timeout 1800
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== the packages: a build without the tests, the Debian package =="
bash scripts/test-package.sh

echo "== the Windows pass =="
bash scripts/test-windows.sh
