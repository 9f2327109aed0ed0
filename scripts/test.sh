#!/usr/bin/env bash
# Builds and runs every test; fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 600)
