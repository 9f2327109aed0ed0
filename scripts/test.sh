#!/usr/bin/env bash
# Checks the format of the C++ files, builds and runs every test, then builds and runs them
# all again under AddressSanitizer and UndefinedBehaviorSanitizer, then the tests that start
# threads under ThreadSanitizer, then checks the packages (scripts/test-package.sh: a build
# without the tests, the Debian package, installed into a scratch folder and run), then the
# Windows pass (scripts/test-windows.sh): the core and merge-run cross-built for Windows and
# tested through Wine, and the zip for Windows users. Every build fails on a compiler
# warning. Fails when any check or test fails. Builds and test runs take
# CMAKE_BUILD_PARALLEL_LEVEL jobs, by default one per processor.
#
# Everything it needs is installed first, in one apt run, so that nothing stops for a
# password later on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh windows
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
# The window toolkit's runtime folder, which the window's tests (and their discovery in the
# build) would otherwise leave in the temporary folder, goes with this run.
XDG_RUNTIME_DIR=$(mktemp -d)
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

echo "== the format of the C++ files =="
bash scripts/check-format.sh

bash scripts/build.sh build -DSACMERGE_WERROR=ON
bash scripts/run-tests.sh build -- -j"$jobs" --timeout 900

echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
bash scripts/build.sh build-sanitize -DSACMERGE_SANITIZE=ON -DSACMERGE_WERROR=ON
(
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  bash scripts/run-tests.sh build-sanitize -- -j"$jobs" --timeout 1800
)

echo "== the tests that start threads, under ThreadSanitizer =="
bash scripts/build.sh build-tsan -DSACMERGE_TSAN=ON -DSACMERGE_WERROR=ON
(
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  bash scripts/run-tests.sh build-tsan -- -j"$jobs" --timeout 900
)

echo "== the packages: a build without the tests, the Debian package =="
bash scripts/test-package.sh

echo "== the Windows pass =="
bash scripts/test-windows.sh
